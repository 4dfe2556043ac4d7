#!/usr/bin/env bash
# The desktop movie road for a 12000 x 1500 panorama with each codec: seconds
# for Rovane's part (resample, turn, BMP) and for the movie writer's call,
# printed apart, and the whole road; beside them, ImageMagick doing the same
# preparation and ffmpeg cutting the turned picture into the same 24 tiles
# with the same codec, in the same run.
# Usage: bench/movie.sh [BUILD-DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/bench-release}
. bench/bench_common.sh
need_peer imagemagick command -v convert
need_peer ffmpeg command -v ffmpeg
install_peers
build_bench "$build" bench_movie Mirvex

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mirvex=$(find "$build" -name libMirvex.so | head -1)

printf '%-9s %9s %9s %9s %9s | %9s %9s\n' codec ours_prep ours_call ours_road ours_MiB im_prep ffmpeg_call
for c in 0:svq1 1:cinepak 2:mjpeg; do
  code=${c%%:*} peer=${c##*:}
  timed "$build/bench/bench_movie" "$mirvex" "$work" "$code"
  read -r prep call road <"$work/last.log"
  ours_kb=$t_kb
  # The peers: the same resample and turn to a BMP, and the same tiles encoded.
  timed convert "$work/source.bmp" -filter Triangle -resize '12000x1500!' -rotate -90 -type TrueColor "BMP3:$work/im.bmp"
  im_prep=$t_s
  timed ffmpeg -y -v error -i "$work/turned.bmp" -vf untile=1x24,format=yuv420p -c:v "$peer" "$work/peer.mov"
  printf '%-9s %9s %9s %9s %9.0f | %9s %9s\n' "$peer" "$prep" "$call" "$road" "$(echo "$ours_kb / 1024" | bc -l)" \
    "$im_prep" "$t_s"
done
