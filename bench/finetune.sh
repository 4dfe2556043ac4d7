#!/usr/bin/env bash
# Lens fine tuning of two 12 MP photos from the lens page, windows closed and
# open, beside the engine's fine tuning called directly in the same run; the
# whole process's time and peak memory.
# Usage: bench/finetune.sh [BUILD-DIR [WIDTH HEIGHT [REPEATS]]]
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/bench_common.sh
run_bench_program "${1:-build/bench-release}" bench_finetune "${@:2}"
