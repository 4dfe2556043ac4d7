#!/usr/bin/env bash
# How long writing a large result as JPEG takes (the imaging layer's save, as
# the command line writes a result) on 1, 2, 4 and 8 threads, beside cjpeg
# encoding the same pixels at the same quality on one thread. Prints per
# thread count the fastest and the median wall time of REPEAT writes and the
# processor time of one write; checks that every thread count wrote the same
# bytes.
# Given a second build folder holding a bench_jpegwrite (an earlier commit's),
# runs it too, alternating with ours, and checks that both wrote the same
# bytes.
# Environment: THREADS (default "1 2 4 8"), REPEAT (default 5), FACTOR (the
# quality factor, default 10: libjpeg quality 97, halved chroma).
# Usage: bench/jpegwrite.sh INPUT [build-dir] [baseline-build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
input=${1:?usage: bench/jpegwrite.sh INPUT [build-dir] [baseline-build-dir]}
build=${2:-build/bench}
baseline=${3:-}
thread_counts=${THREADS:-1 2 4 8}
repeat=${REPEAT:-5}
factor=${FACTOR:-10}
. bench/bench_common.sh
build_bench "$build" bench_jpegwrite
export OMP_WAIT_POLICY=passive

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for threads in $thread_counts; do
  printf 'ours     %s\n' "$("$build/bench/bench_jpegwrite" "$input" "$work/ours_$threads.jpg" "$factor" "$threads" "$repeat")"
  if [ -n "$baseline" ]; then
    printf 'baseline %s\n' \
      "$("$baseline/bench/bench_jpegwrite" "$input" "$work/base_$threads.jpg" "$factor" "$threads" "$repeat")"
    cmp -s "$work/ours_$threads.jpg" "$work/base_$threads.jpg" || { echo "the baseline wrote other bytes"; exit 1; }
  fi
  cmp -s "$work/ours_$threads.jpg" "$work/ours_${thread_counts%% *}.jpg" || { echo "bytes differ by thread count"; exit 1; }
done

if command -v cjpeg >/dev/null && command -v djpeg >/dev/null; then
  djpeg -pnm "$input" >"$work/pixels.ppm"
  quality=$(identify -format %Q "$work/ours_${thread_counts%% *}.jpg" 2>/dev/null || echo 97)
  sample=$([ "$factor" = 0 ] && echo "-sample 1x1" || echo "-sample 2x2")
  best=
  for _ in $(seq "$repeat"); do
    s=$( { /usr/bin/time -f %e cjpeg -quality "$quality" $sample -outfile "$work/cjpeg.jpg" "$work/pixels.ppm"; } 2>&1 )
    best=$(echo "${best:-$s} $s" | awk '{ print ($2 < $1) ? $2 : $1 }')
  done
  printf 'cjpeg    quality %s, one thread, best %s s (pixels already decoded)\n' "$quality" "$best"
fi
