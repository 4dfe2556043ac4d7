#!/usr/bin/env bash
# Repaint of an image window over a 20000 x 15000 image at zoom 1/16, 1 and
# 16: the view beside a plain QPainter::drawImage of the same rectangle, in
# the same run, with the whole process's time and peak memory.
# Usage: bench/imageview.sh [BUILD-DIR]   (builds with -DROVANE_BENCH=ON first)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/bench-release}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. bench/bench_common.sh
build_bench "$build" bench_imageview
export OMP_WAIT_POLICY=passive
/usr/bin/time -f "whole process: %e s, peak %M KB" "$build/bench/bench_imageview" "$@"
