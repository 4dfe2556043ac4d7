#!/usr/bin/env bash
# Repaint of an image window over a 20000 x 15000 image at zoom 1/16, 1 and
# 16: the view beside a plain QPainter::drawImage of the same rectangle, in
# the same run, with the whole process's time and peak memory.
# Usage: bench/imageview.sh [BUILD-DIR]   (builds with -DROVANE_BENCH=ON first)
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/bench_common.sh
run_bench_program "${1:-build/bench-release}" bench_imageview "${@:2}"
