#!/usr/bin/env bash
# Loads and saves a 50 MP image in JPEG, PNG, TIFF and BMP with Rovane's imaging
# layer and with ImageMagick's convert doing the same conversion, in the same
# run; prints wall time, megapixels per second, peak memory and the ratios.
# PNG is compared at the same compression: ours writes with libpng's defaults
# (zlib level 6, adaptive filters), and convert is given the quality 65 that
# asks for zlib level 6 with adaptive filtering (its default, 75, is level 7).
# Usage: bench/imaging.sh [BUILD-DIR]   (builds with -DROVANE_BENCH=ON first)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/bench-release}
command -v /usr/bin/convert >/dev/null || { echo "needs imagemagick"; exit 1; }
. bench/bench_common.sh
build_bench "$build" bench_imaging

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
magick_room

W=8660 H=5774   # 50 MP
/usr/bin/convert -size ${W}x${H} gradient:red-blue \( -size ${W}x${H} xc: +noise Random -colorspace gray \) \
  -compose overlay -composite -depth 8 "$work/src.ppm"
mp=$(echo "$W * $H / 1000000" | bc -l)

measure() {  # prints "seconds peak-MiB"
  /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; echo "nan nan"; return; }
  awk '{ printf "%s %.0f\n", $1, $2 / 1024 }' "$work/time"
}

printf '%-5s %10s %10s %10s | %10s %10s %10s | %7s %7s\n' format ours_s ours_MP/s ours_MiB im_s im_MP/s im_MiB time_x mem_x
for fmt in jpg:10:92 png:75:65 tif:3:92 bmp:6:92; do
  IFS=: read -r ext code peer_quality <<<"$fmt"
  /usr/bin/convert "$work/src.ppm" -quality 92 "$work/in.$ext"
  read -r ot om < <(measure "$build/bench/bench_imaging" "$work/in.$ext" "$work/ours.$ext" "$code")
  read -r it im < <(measure /usr/bin/convert "$work/in.$ext" -quality "$peer_quality" "$work/im.$ext")
  printf '%-5s %10.2f %10.1f %10s | %10.2f %10.1f %10s | %7.2f %7.2f\n' "$ext" "$ot" "$(echo "$mp / $ot" | bc -l)" "$om" \
    "$it" "$(echo "$mp / $it" | bc -l)" "$im" "$(echo "$it / $ot" | bc -l)" "$(echo "$om / $im" | bc -l)"
done
echo "PNG sizes at zlib level 6: ours $(stat -c %s "$work/ours.png") bytes, ImageMagick's $(stat -c %s "$work/im.png") bytes"
echo "pixel buffer: $(echo "$W * $H * 3 / 1048576" | bc) MiB; time_x = ImageMagick time / ours (above 1: we are faster); mem_x = our peak / ImageMagick's"
