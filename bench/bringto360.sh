#!/usr/bin/env bash
# Bring to 360 of a saved 100 MP Photo Stitching result, from the command to
# the new project's window with the image shown, beside one load of the same
# file in the same run; the whole process's time and peak memory.
# Usage: bench/bringto360.sh [BUILD-DIR [WIDTH HEIGHT [FORMAT]]]   (FORMAT: bmp, tif, png)
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/bench_common.sh
run_bench_program "${1:-build/bench-release}" bench_bringto360 "${@:2}"
