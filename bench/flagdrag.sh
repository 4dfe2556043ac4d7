#!/usr/bin/env bash
# One step of a flag drag over a 20000 x 15000 image at zoom 1 and 1/8, beside
# a repaint of the whole window, in the same run, with the whole process's
# time and peak memory.
# Usage: bench/flagdrag.sh [BUILD-DIR]   (builds with -DROVANE_BENCH=ON first)
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/bench_common.sh
run_bench_program "${1:-build/bench-release}" bench_flagdrag "${@:2}"
