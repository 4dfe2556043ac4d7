#!/usr/bin/env bash
# The image browser's Right across a 4 x 4 mosaic of 12 MP JPEG tiles: ms per
# step from the command to the group painted, beside the load of the step's
# new images alone, with the whole process's time and peak memory.
# Usage: bench/browser.sh [BUILD-DIR] [TILE-WIDTH TILE-HEIGHT]
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/bench_common.sh
run_bench_program "${1:-build/bench-release}" bench_browser "${@:2}"
