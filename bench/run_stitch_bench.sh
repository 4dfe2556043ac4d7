#!/usr/bin/env bash
# Stitching benchmark beside its peers, in one run:
#   ours    Rovane PROJECT result.jpg /f:jpg on
#             a 3 x 3 Image Stitching mosaic of 12 MP JPEG tiles (69 MP out),
#             placed by flags and automatically, and
#             a row of six 12 MP JPEG photos stitched on the sphere, by flags
#             and automatically;
#           each on one thread and on all cores
#   Hugin   pto_gen, then nona (poly3) and enblend on the same tiles with the
#           placements given, OMP_NUM_THREADS=4
#   OpenCV  cv::Stitcher (PANORAMA, spherical warper) on the same photos, all
#           automatic, on all cores
# Wall time and peak resident memory of each whole command (reading the
# images, stitching, writing the result), and megapixels of result per second.
# Installs the peers (hugin-tools, enblend, libopencv-dev, time, imagemagick)
# with apt-get when they are missing; they are not build or test dependencies.
# With ROVANE_BASELINE set to another Rovane (e.g. one built before a change),
# that program's automatic mosaic is timed in the same run and set beside ours.
# Usage: [ROVANE_BASELINE=path/to/Rovane] bench/run_stitch_bench.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/bench}

. bench/bench_common.sh
need_peer hugin-tools command -v pto_gen
need_peer enblend command -v enblend
need_peer libopencv-dev pkg-config --exists opencv4
need_peer time test -x /usr/bin/time
need_peer imagemagick command -v identify
install_peers

cores=$(nproc)
export OMP_WAIT_POLICY=${OMP_WAIT_POLICY:-passive}

build_bench "$build" bench_stitch Rovane

work=$(mktemp -d "${TMPDIR:-/tmp}/stitch-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
build_opencv_peer peer_opencv_stitch "$work/peer_opencv_stitch"

echo "== preparing the tiles and photos"
"$build/bench/bench_stitch" --prepare "$work"

megapixels() { identify -format "%w %h\n" "$1" | head -1 | awk '{ printf "%.1f", $1 * $2 / 1e6 }'; }

rows=()  # label|seconds|megapixels|peak KB
declare -A seconds best best_kb
mosaic_mp=""
echo "== ours"
for project in mosaic/mosaic_flags mosaic/mosaic_auto photos/photos_flags photos/photos_auto; do
  for threads in 1 "$cores"; do
    out="$work/ours_$(basename "$project")_$threads.jpg"
    OMP_NUM_THREADS=$threads timed "$build/bin/Rovane" "$work/$project.rvp" "$out" /f:jpg /v
    mp=$(megapixels "$out")
    label="ours $(basename "$project"), $threads thread(s)"
    echo "$label: ${t_s} s, ${mp} MP, $((t_kb / 1024)) MB peak"
    rows+=("$label|$t_s|$mp|$t_kb")
    seconds["$(basename "$project")_$threads"]=$t_s
    if [ "$(basename "$project")" = mosaic_auto ]; then mosaic_mp=$mp; fi
    rm -f "$out"
  done
done

if [ -n "${ROVANE_BASELINE:-}" ]; then
  # Turn about with ours, three times each, the best of each kept: on a shared
  # machine the load changes from one run to the next.
  echo "== baseline: $ROVANE_BASELINE, beside ours, automatic mosaic, best of 3"
  for threads in 1 "$cores"; do
    for who in ours baseline; do best["${who}_$threads"]=; done
    for rep in 1 2 3; do
      for who in ours baseline; do
        program=$build/bin/Rovane
        if [ "$who" = baseline ]; then program=$ROVANE_BASELINE; fi
        out="$work/${who}_again_$threads.jpg"
        OMP_NUM_THREADS=$threads timed "$program" "$work/mosaic/mosaic_auto.rvp" "$out" /f:jpg /v
        echo "$who mosaic_auto, $threads thread(s), run $rep: ${t_s} s, $((t_kb / 1024)) MB peak"
        b=${best["${who}_$threads"]}
        if [ -z "$b" ] || awk -v a="$t_s" -v b="$b" 'BEGIN { exit !(a < b) }'; then
          best["${who}_$threads"]=$t_s
          best_kb["${who}_$threads"]=$t_kb
        fi
        rm -f "$out"
      done
    done
    for who in ours baseline; do
      rows+=("$who mosaic_auto best of 3, $threads thread(s)|${best["${who}_$threads"]}|$mosaic_mp|${best_kb["${who}_$threads"]}")
    done
  done
fi

echo "== Hugin (OMP_NUM_THREADS=4)"
export OMP_NUM_THREADS=4
(
  cd "$work/mosaic"
  timed pto_gen -o base.pto tile_*.jpg
  gen_s=$t_s
  hugin_project .
  timed nona -m TIFF_m -o n_ mosaic.pto
  nona_s=$t_s nona_kb=$t_kb
  timed enblend -o hugin.tif n_*.tif
  enblend_s=$t_s enblend_kb=$t_kb
  echo "pto_gen ${gen_s} s, nona ${nona_s} s ($((nona_kb / 1024)) MB peak), enblend ${enblend_s} s ($((enblend_kb / 1024)) MB peak)"
  echo "$gen_s $nona_s $enblend_s $nona_kb $enblend_kb $(megapixels hugin.tif)" >"$work/hugin.txt"
  rm -f n_*.tif
)
unset OMP_NUM_THREADS
read -r gen_s nona_s enblend_s nona_kb enblend_kb hugin_mp <"$work/hugin.txt"
hugin_s=$(awk -v a="$gen_s" -v b="$nona_s" -v c="$enblend_s" 'BEGIN { print a + b + c }')
hugin_kb=$((nona_kb > enblend_kb ? nona_kb : enblend_kb))
rows+=("Hugin pto_gen + nona + enblend, 4 threads|$hugin_s|$hugin_mp|$hugin_kb")

echo "== OpenCV stitcher ($cores threads)"
photos=$(ls "$work"/photos/photo_*.jpg | sort -V)
if timed "$work/peer_opencv_stitch" "$cores" "$work/opencv.tif" $photos; then
  opencv_s=$t_s
  opencv_mp=$(megapixels "$work/opencv.tif")
  rows+=("OpenCV Stitcher (spherical), $cores threads|$t_s|$opencv_mp|$t_kb")
  echo "OpenCV ${t_s} s, ${opencv_mp} MP, $((t_kb / 1024)) MB peak"
else
  opencv_s=""
  echo "OpenCV failed"
fi

echo "== summary"
printf "%-52s %9s %8s %8s %9s\n" "" "seconds" "MP out" "MP/s" "peak MB"
for row in "${rows[@]}"; do
  IFS='|' read -r label s mp kb <<<"$row"
  awk -v l="$label" -v s="$s" -v mp="$mp" -v kb="$kb" 'BEGIN { printf "%-52s %9.2f %8.1f %8.2f %9d\n", l, s, mp, mp / s, kb / 1024 }'
done
awk -v mf="${seconds[mosaic_flags_$cores]}" -v ma="${seconds[mosaic_auto_$cores]}" -v h="$hugin_s" \
  -v pf="${seconds[photos_flags_$cores]}" -v pa="${seconds[photos_auto_$cores]}" -v o="$opencv_s" -v c="$cores" 'BEGIN {
  printf "Hugin time / ours, mosaic by flags (%d threads):   %.2f x\n", c, h / mf
  printf "Hugin time / ours, mosaic automatic (%d threads):  %.2f x\n", c, h / ma
  if (o != "") {
    printf "OpenCV time / ours, photos by flags (%d threads):  %.2f x\n", c, o / pf
    printf "OpenCV time / ours, photos automatic (%d threads): %.2f x\n", c, o / pa
  }
}'
if [ -n "${ROVANE_BASELINE:-}" ]; then
  awk -v a1="${best[ours_1]}" -v b1="${best[baseline_1]}" -v an="${best[ours_$cores]}" \
    -v bn="${best[baseline_$cores]}" -v c="$cores" 'BEGIN {
    printf "ours / baseline, mosaic automatic, best of 3 (1 thread):   %.2f x\n", a1 / b1
    printf "ours / baseline, mosaic automatic, best of 3 (%d threads):  %.2f x\n", c, an / bn
  }'
fi
