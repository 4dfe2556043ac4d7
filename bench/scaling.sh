#!/usr/bin/env bash
# How the stitching run scales, in one run: the N x N Image Stitching mosaics
# of 12 MP JPEG tiles (30 % overlaps, placed by flags; 3 x 3 and 8 x 8 unless
# SIZES says otherwise) and the row of six 12 MP JPEG photos placed
# automatically, each stitched by whole `Rovane` processes on 1, 2, 4 and 8
# threads into a JPEG (/c:10, libjpeg quality 97) or, with FORMAT=tif, an
# uncompressed TIFF. Prints per job and thread count the median wall time,
# the processor time (user and system, all threads), the speed-up over the
# first thread count (one, by default), the peak resident memory and the
# bytes of it per output pixel (the result alone is 3 bytes a pixel).
#
# Beside them, on the same data in the same run:
#   floor   decoding the job's JPEG parts with libjpeg-turbo's own djpeg and
#           encoding its result with cjpeg at the same quality, one thread,
#           one process after the other (the least any stitcher reading and
#           writing these files with that library could take);
#   Hugin   pto_gen, nona and enblend on the mosaics of PEER_SIZES (default
#           3: the 8 x 8 takes them many minutes) with OMP_NUM_THREADS of
#           HUGIN_THREADS (default 4: each run takes minutes);
#   OpenCV  cv::Stitcher (PANORAMA, spherical warper) on the photos, all
#           automatic, with cv::setNumThreads as ours (OPENCV_THREADS, by
#           default the same counts as ours).
#
# Given a second build folder (a `Rovane` built from an earlier commit, for
# example), runs it on the same data, alternating with ours, prints its
# figures and the ratios beside ours, and checks that both wrote the same
# bytes.
#
# Environment: SIZES (default "3 8"), PHOTOS (1 to include the photo row,
# the default; 0 not), THREADS (default "1 2 4 8"), REPEAT (runs per figure,
# the median is shown; default 3), FORMAT (jpg or tif; default jpg),
# PEER_SIZES (default "3"), HUGIN_THREADS and OPENCV_THREADS (above), PEERS
# (0 to leave the peers out), DATA (a folder
# that keeps the generated data between runs; default a temporary one). An
# 8 x 8 mosaic is 400 MP out; a 12 x 12 one 908 MP, several GB of memory and
# disk.
# Usage: bench/scaling.sh [build-dir] [baseline-build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/bench}
baseline=${2:-}
sizes=${SIZES:-3 8}
photos=${PHOTOS:-1}
thread_counts=${THREADS:-1 2 4 8}
first_threads=${thread_counts%% *}
repeat=${REPEAT:-3}
format=${FORMAT:-jpg}
peer_sizes=${PEER_SIZES:-3}
peers=${PEERS:-1}
hugin_threads=${HUGIN_THREADS:-4}
opencv_threads=${OPENCV_THREADS:-$thread_counts}
quality_switch=/c:10 quality=97
case "$format" in jpg | tif) ;; *) echo "FORMAT is jpg or tif"; exit 2 ;; esac

. bench/bench_common.sh
need_peer time test -x /usr/bin/time
need_peer libtiff-tools command -v tiffinfo
need_peer libjpeg-turbo-progs command -v djpeg
if [ "$peers" = 1 ]; then
  need_peer hugin-tools command -v pto_gen
  need_peer enblend command -v enblend
  need_peer libopencv-dev pkg-config --exists opencv4
fi
install_peers
export OMP_WAIT_POLICY=${OMP_WAIT_POLICY:-passive}

build_bench "$build" bench_stitch Rovane
[ -z "$baseline" ] || [ -x "$baseline/bin/Rovane" ] || { echo "no $baseline/bin/Rovane"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/scaling.XXXXXX")
trap 'rm -rf "$work"' EXIT
data=${DATA:-$work/data}
[ "$peers" = 1 ] && build_opencv_peer peer_opencv_stitch "$work/peer_opencv_stitch"
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) processors"

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# pixels FILE: the picture's width times its height.
pixels() {
  if [ "$format" = jpg ]; then
    rdjpgcom -verbose "$1" | sed -n 's/.*JPEG image is \([0-9]*\)w \* \([0-9]*\)h.*/\1 \2/p'
  else
    tiffinfo "$1" 2>/dev/null | sed -n 's/.*Image Width: \([0-9]*\) Image Length: \([0-9]*\).*/\1 \2/p'
  fi | awk '{ print $1 * $2 }'
}

# run BUILD PROJECT THREADS OUT: one stitch; "seconds peak-KB cpu-seconds".
run() {
  local switches=(/f:"$format" /v)
  [ "$format" = jpg ] && switches+=("$quality_switch")
  OMP_NUM_THREADS=$3 timed "$1/bin/Rovane" "$2" "$4" "${switches[@]}"
  echo "$t_s $t_kb $t_cpu"
}

# floor DIR GLOB RESULT: one thread decoding the parts and encoding the
# result with libjpeg-turbo's tools; seconds (the sum of the processes).
floor() {
  local dir=$1 glob=$2 result=$3 total=0 part
  for part in "$dir"/$glob; do
    timed djpeg -outfile /dev/null "$part"
    total=$(awk -v a="$total" -v b="$t_s" 'BEGIN { print a + b }')
  done
  if [ "$format" = jpg ]; then
    [ -f "$work/result.ppm" ] || djpeg -outfile "$work/result.ppm" "$result"
    timed cjpeg -quality "$quality" -outfile "$work/floor.jpg" "$work/result.ppm"
    total=$(awk -v a="$total" -v b="$t_s" 'BEGIN { print a + b }')
    rm -f "$work/floor.jpg"
  fi
  echo "$total"
}

# Jobs: name|folder|project|parts.
jobs=()
for n in $sizes; do
  dir="$data/mosaic_$n"
  if [ ! -f "$dir/mosaic_flags.rvp" ]; then
    echo "== generating the $n x $n mosaic"
    "$build/bench/bench_stitch" --mosaic "$n" "$dir"
  fi
  jobs+=("${n}x$n mosaic|$dir|mosaic_flags.rvp|tile_*.jpg")
done
if [ "$photos" = 1 ]; then
  dir="$data/photos"
  if [ ! -f "$dir/photos_auto.rvp" ]; then
    echo "== generating the photos"
    "$build/bench/bench_stitch" --photos "$dir"
  fi
  jobs+=("6 photos auto|$dir|photos_auto.rvp|photo_*.jpg")
fi

rows=() extra=()
for job in "${jobs[@]}"; do
  IFS='|' read -r name dir project parts <<<"$job"
  one_s=""
  for threads in $thread_counts; do
    ours_s=() ours_kb=() ours_cpu=() base_s=() base_kb=()
    for ((r = 0; r < repeat; r++)); do
      # Each side writes a new file: replacing an earlier result would charge
      # one side alone for freeing it.
      rm -f "$work/ours.$format"
      read -r s kb cpu < <(run "$build" "$dir/$project" "$threads" "$work/ours.$format")
      ours_s+=("$s") ours_kb+=("$kb") ours_cpu+=("$cpu")
      if [ -n "$baseline" ]; then
        read -r s kb cpu < <(run "$baseline" "$dir/$project" "$threads" "$work/base.$format")
        base_s+=("$s") base_kb+=("$kb")
        cmp -s "$work/ours.$format" "$work/base.$format" || { echo "the two builds wrote different results ($name)"; exit 1; }
        rm -f "$work/base.$format"
      fi
    done
    px=$(pixels "$work/ours.$format")
    os=$(printf '%s\n' "${ours_s[@]}" | median) okb=$(printf '%s\n' "${ours_kb[@]}" | median)
    ocpu=$(printf '%s\n' "${ours_cpu[@]}" | median)
    [ -n "$one_s" ] || one_s=$os
    row="$name|$threads|$px|$os|$ocpu|$one_s|$okb"
    if [ -n "$baseline" ]; then
      bs=$(printf '%s\n' "${base_s[@]}" | median) bkb=$(printf '%s\n' "${base_kb[@]}" | median)
      row="$row|$bs|$bkb"
    fi
    echo "$name, $threads thread(s): ours ${ours_s[*]} s${baseline:+; baseline ${base_s[*]} s}"
    rows+=("$row")
  done

  # The floor, from the last result written.
  fl=()
  for ((r = 0; r < repeat; r++)); do fl+=("$(floor "$dir" "$parts" "$work/ours.$format")"); done
  rm -f "$work/result.ppm" "$work/ours.$format"
  fs=$(printf '%s\n' "${fl[@]}" | median)
  extra+=("$name|floor: djpeg of the parts + cjpeg of the result, 1 thread|$fs||$one_s")
  echo "$name, floor: ${fl[*]} s"

  [ "$peers" = 1 ] || continue
  case "$name" in
    *mosaic)
      n=${name%%x*}
      case " $peer_sizes " in *" $n "*) ;; *) continue ;; esac
      for threads in $hugin_threads; do
        rm -rf "$work/hugin" && mkdir -p "$work/hugin"
        cp "$dir"/tile_*.jpg "$dir/placements.txt" "$work/hugin/"
        (
          cd "$work/hugin"
          export OMP_NUM_THREADS=$threads
          timed pto_gen -o base.pto tile_*.jpg
          a_s=$t_s a_cpu=$t_cpu
          hugin_project .
          timed nona -m TIFF_m -o n_ mosaic.pto
          b_s=$t_s b_cpu=$t_cpu b_kb=$t_kb
          timed enblend -o hugin.tif n_*.tif
          awk -v a="$a_s" -v b="$b_s" -v c="$t_s" -v ac="$a_cpu" -v bc="$b_cpu" -v cc="$t_cpu" -v bk="$b_kb" -v ck="$t_kb" \
            'BEGIN { printf "%s %s %d\n", a + b + c, ac + bc + cc, (bk > ck ? bk : ck) }' >"$work/hugin.txt"
        )
        read -r hs hcpu hkb <"$work/hugin.txt"
        extra+=("$name|Hugin pto_gen + nona + enblend, $threads thread(s)|$hs|$hcpu|$one_s|$hkb")
        echo "$name, Hugin on $threads thread(s): $hs s"
      done
      rm -rf "$work/hugin"
      ;;
    *photos*)
      for threads in $opencv_threads; do
        timed "$work/peer_opencv_stitch" "$threads" "$work/opencv.tif" $(ls "$dir"/photo_*.jpg | sort -V) ||
          { echo "OpenCV failed"; continue; }
        extra+=("$name|OpenCV Stitcher (spherical), $threads thread(s)|$t_s|$t_cpu|$one_s|$t_kb")
        echo "$name, OpenCV on $threads thread(s): $t_s s, $t_cpu s of processor time"
        rm -f "$work/opencv.tif"
      done
      ;;
  esac
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"

echo "== summary (medians of $repeat runs of whole processes; JPEG parts in, $format out)"
if [ -n "$baseline" ]; then
  printf "%-16s %7s %8s | %8s %8s %7s %8s %7s | %8s %8s %7s | %7s %7s\n" job threads "MP out" "s" "cpu s" "speedup" \
    "peak MB" "B/px" "base s" "peak MB" "B/px" "time" "memory"
else
  printf "%-16s %7s %8s | %8s %8s %7s %8s %7s\n" job threads "MP out" "s" "cpu s" "speedup" "peak MB" "B/px"
fi
declare -A job_px
for row in "${rows[@]}"; do
  IFS='|' read -r name threads px os ocpu one okb bs bkb <<<"$row"
  job_px[$name]=$px
  awk -v n="$name" -v t="$threads" -v px="$px" -v os="$os" -v oc="$ocpu" -v one="$one" -v okb="$okb" -v bs="${bs:-}" \
    -v bkb="${bkb:-}" 'BEGIN {
    printf "%-16s %7d %8.1f | %8.2f %8.2f %7.2f %8d %7.2f", n, t, px / 1e6, os, oc, one / os, okb / 1024, okb * 1024 / px
    if (bs != "") printf " | %8.2f %8d %7.2f | %7.2f %7.2f", bs, bkb / 1024, bkb * 1024 / px, os / bs, okb / bkb
    printf "\n"
  }'
done
[ -z "$baseline" ] || echo "time, memory: ours / baseline (below 1: ours takes less)"
echo "== beside them (ours on the first thread count over the floor; a peer's time and processor time over ours at its thread count)"
for row in "${extra[@]}"; do
  IFS='|' read -r name label s cpu one kb <<<"$row"
  if [ -z "$cpu" ]; then
    awk -v n="$name" -v l="$label" -v s="$s" -v one="$one" -v t="$first_threads" 'BEGIN {
      printf "%-16s %-52s %8.2f s; ours on %d thread(s) / floor %.2f\n", n, l, s, t, one / s }'
  else
    threads=$(echo "$label" | sed -n 's/.*, \([0-9]*\) thread(s)$/\1/p')
    ours=""
    for r in "${rows[@]}"; do
      IFS='|' read -r rn rt _ ros rocpu _ <<<"$r"
      if [ "$rn" = "$name" ] && [ "$rt" = "$threads" ]; then ours="$ros $rocpu"; fi
    done
    if [ -z "$ours" ]; then
      awk -v n="$name" -v l="$label" -v s="$s" -v cpu="$cpu" 'BEGIN { printf "%-16s %-52s %8.2f s, %8.2f cpu s\n", n, l, s, cpu }'
      continue
    fi
    awk -v n="$name" -v l="$label" -v s="$s" -v cpu="$cpu" -v kb="$kb" -v px="${job_px[$name]}" -v ours="$ours" 'BEGIN {
      split(ours, o, " ")
      printf "%-16s %-52s %8.2f s, %8.2f cpu s, %6.2f B/px; peer / ours: time %.2f, cpu %.2f\n", n, l, s, cpu, kb * 1024 / px,
        s / o[1], cpu / o[2] }'
  fi
done
