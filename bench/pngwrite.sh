#!/usr/bin/env bash
# How long writing a large result as PNG takes (the imaging layer's save, as
# the command line writes a result) on 1, 2, 4 and 8 threads, beside netpbm's
# pnmtopng (libpng's single deflate stream, one thread) encoding the same
# pixels. Prints per thread count the fastest and the median wall time of
# REPEAT writes, the processor time of one write (user + system, all threads)
# and the file's size; for pnmtopng the same from /usr/bin/time, and the load
# average, since on a shared machine the wall times depend on it. Checks that
# every thread count wrote the same bytes and the pixels pnmtopng was given.
# A save ends by flushing the file to the disk, which on a busy disk may take
# longer than the encoding: the encoding alone, into memory, is timed too.
# Without INPUT, the picture is a photograph from mate-backgrounds scaled to
# SIZE (default 10200x6800, 69 MP) with a little noise, as a photographic
# mosaic has.
# Environment: THREADS (default "1 2 4 8"), REPEAT (default 3), SIZE.
# Usage: bench/pngwrite.sh [INPUT] [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
input=${1:-}
build=${2:-build/bench}
thread_counts=${THREADS:-1 2 4 8}
repeat=${REPEAT:-3}
size=${SIZE:-10200x6800}
. bench/bench_common.sh
photo=/usr/share/backgrounds/mate/nature/Garden.jpg
need_peer netpbm pnmtopng -version
need_peer imagemagick convert -version
[ -n "$input" ] || need_peer mate-backgrounds test -f "$photo"
install_peers
# A build folder configured with the benchmarks on is used as it is.
if grep -qs '^ROVANE_BENCH:BOOL=ON' "$build/CMakeCache.txt"; then
  cmake --build "$build" --target bench_pngwrite -j4 >/dev/null
else
  build_bench "$build" bench_pngwrite
fi
export OMP_WAIT_POLICY=passive

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
magick_room
if [ -z "$input" ]; then
  input=$work/picture.tif
  convert "$photo" -resize "$size!" -attenuate 0.3 +noise Gaussian -compress none "$input"
fi
convert "$input" -alpha off -depth 8 "$work/pixels.ppm"

printf 'load average: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
for threads in $thread_counts; do
  "$build/bench/bench_pngwrite" "$input" "$work/ours_$threads.png" "$threads" "$repeat" | sed 's/^/ours     /'
  cmp -s "$work/ours_$threads.png" "$work/ours_${thread_counts%% *}.png" || { echo "bytes differ by thread count"; exit 1; }
done
pngtopnm "$work/ours_${thread_counts%% *}.png" | cmp -s - "$work/pixels.ppm" || { echo "other pixels than pnmtopng's"; exit 1; }

best= cpu=
for _ in $(seq "$repeat"); do
  timed sh -c 'pnmtopng "$1" >"$2"' sh "$work/pixels.ppm" "$work/pnmtopng.png"
  best=$(echo "${best:-$t_s} $t_s" | awk '{ print ($2 < $1) ? $2 : $1 }')
  cpu=$t_cpu
done
printf 'pnmtopng one thread, best %s s, cpu %s s, size %s bytes (pixels already decoded)\n' "$best" "$cpu" \
  "$(stat -c %s "$work/pnmtopng.png")"
printf 'load average: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
