#!/usr/bin/env bash
# Bring to 360 of a saved 100 MP Photo Stitching result, from the command to
# the new project's window with the image shown, beside one load of the same
# file in the same run; the whole process's time and peak memory.
# Usage: bench/bringto360.sh [BUILD-DIR [WIDTH HEIGHT [FORMAT]]]   (FORMAT: bmp, tif, png)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/bench-release}
. bench/bench_common.sh
build_bench "$build" bench_bringto360
export OMP_WAIT_POLICY=passive
/usr/bin/time -f "whole process: %e s, peak %M KB" "$build/bench/bench_bringto360" "${@:2}"
