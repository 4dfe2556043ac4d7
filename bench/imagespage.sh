#!/usr/bin/env bash
# First show of the project window's Images page for 200 images with 30 open
# 8-MP windows, and a repaint of its scrolled list, beside Qt's own scaling of
# the same bitmaps, with the whole process's time and peak memory.
# Usage: bench/imagespage.sh [BUILD-DIR]   (builds with -DROVANE_BENCH=ON first)
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/bench_common.sh
run_bench_program "${1:-build/bench-release}" bench_imagespage "${@:2}"
