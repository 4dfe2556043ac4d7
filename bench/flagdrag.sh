#!/usr/bin/env bash
# One step of a flag drag over a 20000 x 15000 image at zoom 1 and 1/8, beside
# a repaint of the whole window, in the same run, with the whole process's
# time and peak memory.
# Usage: bench/flagdrag.sh [BUILD-DIR]   (builds with -DROVANE_BENCH=ON first)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/bench-release}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. bench/bench_common.sh
build_bench "$build" bench_flagdrag
export OMP_WAIT_POLICY=passive
/usr/bin/time -f "whole process: %e s, peak %M KB" "$build/bench/bench_flagdrag" "$@"
