#!/usr/bin/env bash
# Warp-and-blend benchmark beside its peers, in one run, each pair timed the
# same way:
#   in-process (best of three, inputs in memory, nothing written):
#     ours    bench_render: 4 x 5 MP colour tiles into a 20 MP canvas,
#             bicubic, blending 0.4, colour matching; the warp alone is the
#             time less the colour matching; and the plain warp (the same
#             tiles at the same placements, bicubic, no colour tables, no
#             seam), which does the work the remap below does
#     OpenCV  cv::remap INTER_CUBIC with precomputed fixed-point maps over the
#             same placements: the resampling alone
#     on one thread and on 8
#   whole processes (/usr/bin/time: reading the tiles, the work, writing
#   uncompressed TIFF):
#     ours    bench_render --stitch, one thread and all cores
#     Hugin   nona alone (remapping, poly3 interpolation, one TIFF per tile),
#             and nona then enblend (seams and blending), OMP_NUM_THREADS=4
# The first tile is turned and lies between pixels; where no other tile
# overlaps it, our canvas is compared with nona's remap of it (PSNR), so that
# two resamplings of the same placement are compared.
# Installs the peers (hugin-tools, enblend, libopencv-dev, time, imagemagick)
# with apt-get when they are missing; they are not build or test dependencies.
# Usage: bench/run_render_bench.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/bench}

. bench/bench_common.sh
need_peer hugin-tools command -v nona
need_peer enblend command -v enblend
need_peer libopencv-dev pkg-config --exists opencv4
need_peer time test -x /usr/bin/time
need_peer imagemagick command -v compare
install_peers

cores=$(nproc)
export OMP_WAIT_POLICY=${OMP_WAIT_POLICY:-passive}

build_bench "$build" bench_render

work=$(mktemp -d "${TMPDIR:-/tmp}/render-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
build_opencv_peer peer_opencv_remap "$work/peer_opencv_remap"
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"

value() { sed -n "s/^$1=//p" "$2"; }

echo "== in-process: ours"
OMP_NUM_THREADS=8 "$build/bench/bench_render" --emit "$work" | tee "$work/ours.txt" | grep -v '='
ours1=$(value ours_threads_1_seconds "$work/ours.txt")
warp1=$(value ours_threads_1_warp_seconds "$work/ours.txt")
ours8=$(value ours_threads_all_seconds "$work/ours.txt")
warp8=$(value ours_threads_all_warp_seconds "$work/ours.txt")
plain1=$(value ours_threads_1_plain_seconds "$work/ours.txt")
plain8=$(value ours_threads_all_plain_seconds "$work/ours.txt")
ours_mb=$(value ours_peak_mb "$work/ours.txt")

echo "== in-process: OpenCV cv::remap INTER_CUBIC"
cv1=$("$work/peer_opencv_remap" "$work" 1 | sed -n 's/^opencv_threads_1_seconds=//p')
cv8=$("$work/peer_opencv_remap" "$work" 8 | sed -n 's/^opencv_threads_8_seconds=//p')
echo "1 thread ${cv1} s, 8 threads ${cv8} s"

echo "== whole processes: ours"
OMP_NUM_THREADS=1 timed "$build/bench/bench_render" --stitch "$work" "$work/ours_whole.tif"
whole1_s=$t_s whole1_kb=$t_kb
OMP_NUM_THREADS=$cores timed "$build/bench/bench_render" --stitch "$work" "$work/ours_whole.tif"
wholeN_s=$t_s wholeN_kb=$t_kb
echo "1 thread ${whole1_s} s, $cores threads ${wholeN_s} s"

echo "== whole processes: Hugin (OMP_NUM_THREADS=4)"
export OMP_NUM_THREADS=4
timed nona -o "$work/n_" "$work/mosaic.pto"
nona_s=$t_s nona_kb=$t_kb
timed enblend -o "$work/enblended.tif" "$work"/n_0000.tif "$work"/n_0001.tif "$work"/n_0002.tif "$work"/n_0003.tif
enblend_s=$t_s enblend_kb=$t_kb
unset OMP_NUM_THREADS
echo "nona ${nona_s} s (${nona_kb} KB peak), enblend ${enblend_s} s (${enblend_kb} KB peak)"

# Same placement: the first tile, away from every overlap, as nona remapped
# it and as we drew it.
read -r px py < <(identify -format "%X %Y\n" "$work/n_0000.tif" | tr -d '+')
convert "$work/ours.ppm" -crop 1900x1350+100+150 +repage "$work/a.png"
convert "$work/n_0000.tif" +repage -alpha off -crop "1900x1350+$((100 - px))+$((150 - py))" +repage "$work/b.png"
psnr=$(compare -metric PSNR "$work/a.png" "$work/b.png" null: 2>&1 || true)
echo "first tile (turned, between pixels), ours against nona's remap: PSNR ${psnr} dB"

echo "== summary (20 MP of canvas)"
awk -v o1="$ours1" -v w1="$warp1" -v o8="$ours8" -v w8="$warp8" -v p1="$plain1" -v p8="$plain8" -v omb="$ours_mb" -v c1="$cv1" -v c8="$cv8" \
  -v h1="$whole1_s" -v hn="$wholeN_s" -v h1kb="$whole1_kb" -v hnkb="$wholeN_kb" -v cores="$cores" \
  -v ns="$nona_s" -v es="$enblend_s" -v nkb="$nona_kb" -v ekb="$enblend_kb" 'BEGIN {
  mp = 20.0
  print "in-process, best of three:"
  printf "  %-50s %9s %9s %10s\n", "", "seconds", "MP/s", "peak MB"
  printf "  %-50s %9.3f %9.1f %10d\n", "ours, warp + blend + colour matching, 1 thread", o1, mp / o1, omb
  printf "  %-50s %9.3f %9.1f %10s\n", "ours, warp + blend alone, 1 thread", w1, mp / w1, "-"
  printf "  %-50s %9.3f %9.1f %10s\n", "ours, plain warp (no colour, no seam), 1 thread", p1, mp / p1, "-"
  printf "  %-50s %9.3f %9.1f %10s\n", "OpenCV remap INTER_CUBIC alone, 1 thread", c1, mp / c1, "-"
  printf "  %-50s %9.3f %9.1f %10d\n", "ours, warp + blend + colour matching, 8 threads", o8, mp / o8, omb
  printf "  %-50s %9.3f %9.1f %10s\n", "ours, warp + blend alone, 8 threads", w8, mp / w8, "-"
  printf "  %-50s %9.3f %9.1f %10s\n", "ours, plain warp (no colour, no seam), 8 threads", p8, mp / p8, "-"
  printf "  %-50s %9.3f %9.1f %10s\n", "OpenCV remap INTER_CUBIC alone, 8 threads", c8, mp / c8, "-"
  print "whole processes (tiles read, canvas written):"
  printf "  %-50s %9.2f %9.2f %10d\n", "ours, 1 thread", h1, mp / h1, h1kb / 1024
  printf "  %-50s %9.2f %9.2f %10d\n", "ours, " cores " threads", hn, mp / hn, hnkb / 1024
  printf "  %-50s %9.2f %9.2f %10d\n", "Hugin nona alone, OMP_NUM_THREADS=4", ns, mp / ns, nkb / 1024
  printf "  %-50s %9.2f %9.2f %10d\n", "Hugin nona + enblend, OMP_NUM_THREADS=4", ns + es, mp / (ns + es), (nkb > ekb ? nkb : ekb) / 1024
  printf "one-thread warp rate, ours / OpenCV remap:      %.2f (plain warp: %.2f)\n", c1 / w1, c1 / p1
  printf "8-thread warp rate, ours / OpenCV remap:        %.2f (plain warp: %.2f)\n", c8 / w8, c8 / p8
  printf "nona alone / ours (%d threads), whole processes: %.1f x\n", cores, ns / hn
  printf "nona + enblend / ours (%d threads):              %.1f x\n", cores, (ns + es) / hn
}'
