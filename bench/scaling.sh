#!/usr/bin/env bash
# How the stitching run scales: N x N Image Stitching mosaics of 12 MP JPEG
# tiles (30 % overlaps, placed by flags), stitched to an uncompressed TIFF by
# whole `Rovane` processes at several thread counts. Prints, per mosaic and
# thread count, the median wall time, seconds per output megapixel, the
# peak resident memory and the bytes of peak memory per output pixel (the
# result alone is 3 bytes a pixel).
#
# Given a second build folder (a `Rovane` built from an earlier commit, for
# example), runs it on the same data in the same run, alternating with ours,
# prints its figures and the ratios beside ours, and checks that both wrote
# the same bytes.
#
# Environment: SIZES (default "3 6 9 12"), THREADS (default "1 4 8"), REPEAT
# (runs per figure, the median is shown; default 3), DATA (a folder that keeps
# the generated mosaics between runs; default a temporary one). A 12 x 12
# mosaic is 908 MP out and needs several GB of memory and disk.
# Usage: bench/scaling.sh [build-dir] [baseline-build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/bench}
baseline=${2:-}
sizes=${SIZES:-3 6 9 12}
thread_counts=${THREADS:-1 4 8}
repeat=${REPEAT:-3}

. bench/bench_common.sh
need_peer time test -x /usr/bin/time
need_peer libtiff-tools command -v tiffinfo
install_peers
export OMP_WAIT_POLICY=${OMP_WAIT_POLICY:-passive}

build_bench "$build" bench_stitch Rovane
[ -z "$baseline" ] || [ -x "$baseline/bin/Rovane" ] || { echo "no $baseline/bin/Rovane"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/scaling.XXXXXX")
trap 'rm -rf "$work"' EXIT
data=${DATA:-$work/data}
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# run BUILD PROJECT THREADS OUT: one stitch; "seconds peak-KB" on stdout.
run() {
  OMP_NUM_THREADS=$3 timed "$1/bin/Rovane" "$2" "$4" /f:tif /v
  echo "$t_s $t_kb"
}

rows=()
for n in $sizes; do
  dir="$data/mosaic_$n"
  if [ ! -f "$dir/mosaic_flags.rvp" ]; then
    echo "== generating the $n x $n mosaic"
    "$build/bench/bench_stitch" --mosaic "$n" "$dir"
  fi
  project="$dir/mosaic_flags.rvp"
  for threads in $thread_counts; do
    ours_s=() ours_kb=() base_s=() base_kb=()
    for ((r = 0; r < repeat; r++)); do
      # Each side writes a new file: replacing an earlier result would charge
      # one side alone for freeing it.
      rm -f "$work/ours.tif"
      read -r s kb < <(run "$build" "$project" "$threads" "$work/ours.tif")
      ours_s+=("$s") ours_kb+=("$kb")
      if [ -n "$baseline" ]; then
        read -r s kb < <(run "$baseline" "$project" "$threads" "$work/base.tif")
        base_s+=("$s") base_kb+=("$kb")
        cmp -s "$work/ours.tif" "$work/base.tif" || { echo "the two builds wrote different results ($n x $n)"; exit 1; }
        rm -f "$work/base.tif"
      fi
    done
    pixels=$(tiffinfo "$work/ours.tif" 2>/dev/null | sed -n 's/.*Image Width: \([0-9]*\) Image Length: \([0-9]*\).*/\1 \2/p' |
      awk '{ print $1 * $2 }')
    rm -f "$work/ours.tif"
    os=$(printf '%s\n' "${ours_s[@]}" | median) okb=$(printf '%s\n' "${ours_kb[@]}" | median)
    row="$n|$threads|$pixels|$os|$okb"
    if [ -n "$baseline" ]; then
      bs=$(printf '%s\n' "${base_s[@]}" | median) bkb=$(printf '%s\n' "${base_kb[@]}" | median)
      row="$row|$bs|$bkb"
    fi
    echo "$n x $n, $threads thread(s): ours ${ours_s[*]} s${baseline:+; baseline ${base_s[*]} s}"
    rows+=("$row")
  done
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"

echo "== summary (medians of $repeat runs; whole processes, JPEG tiles in, uncompressed TIFF out)"
if [ -n "$baseline" ]; then
  printf "%-8s %7s %8s | %8s %8s %8s %7s | %8s %8s %8s %7s | %7s %7s\n" mosaic threads "MP out" "s" "s/MP" "peak MB" "B/px" \
    "base s" "s/MP" "peak MB" "B/px" "time" "memory"
else
  printf "%-8s %7s %8s | %8s %8s %8s %7s\n" mosaic threads "MP out" "s" "s/MP" "peak MB" "B/px"
fi
for row in "${rows[@]}"; do
  IFS='|' read -r n threads pixels os okb bs bkb <<<"$row"
  awk -v n="$n" -v t="$threads" -v px="$pixels" -v os="$os" -v okb="$okb" -v bs="${bs:-}" -v bkb="${bkb:-}" 'BEGIN {
    mp = px / 1e6
    printf "%-8s %7d %8.1f | %8.2f %8.4f %8d %7.2f", n "x" n, t, mp, os, os / mp, okb / 1024, okb * 1024 / px
    if (bs != "") printf " | %8.2f %8.4f %8d %7.2f | %7.2f %7.2f", bs, bs / mp, bkb / 1024, bkb * 1024 / px, os / bs, okb / bkb
    printf "\n"
  }'
done
[ -z "$baseline" ] || echo "time, memory: ours / baseline (below 1: ours takes less)"
