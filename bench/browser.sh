#!/usr/bin/env bash
# The image browser's Right across a 4 x 4 mosaic of 12 MP JPEG tiles: ms per
# step from the command to the group painted, beside the load of the step's
# new images alone, with the whole process's time and peak memory.
# Usage: bench/browser.sh [BUILD-DIR] [TILE-WIDTH TILE-HEIGHT]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/bench-release}
shift || true
. bench/bench_common.sh
build_bench "$build" bench_browser
export OMP_WAIT_POLICY=passive
/usr/bin/time -f "whole process: %e s, peak %M KB" "$build/bench/bench_browser" "$@"
