#!/usr/bin/env bash
# The cost of the desktop program's run sink: the 3 x 3 Image Stitching mosaic
# of the stitching benchmark (12 MP JPEG tiles placed by flags) run on the
# desktop program's worker (idle priority) once with its messages posted to a
# user-interface thread that paints a real status bar, and once through the
# batch sink, which handles them on the worker, in the same script run. On a
# busy machine the idle-priority worker waits for every other process alike
# in both. Whole-process wall time and peak memory of each, by
# /usr/bin/time; the GUI road should add under 2 %.
# Usage: bench/run_runsink_bench.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/bench}

. bench/bench_common.sh
need_peer time test -x /usr/bin/time
install_peers
export OMP_WAIT_POLICY=${OMP_WAIT_POLICY:-passive}
export QT_QPA_PLATFORM=offscreen

build_bench "$build" bench_stitch bench_runsink

work=$(mktemp -d "${TMPDIR:-/tmp}/runsink-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "== preparing the tiles"
"$build/bench/bench_stitch" --prepare "$work"

declare -A secs kb
# Three times each, alternating, so that a warm cache favours neither.
for round in 1 2 3; do
  for sink in batch gui; do
    timed "$build/bench/bench_runsink" "$sink" "$work/mosaic/mosaic_flags.rvp"
    echo "round $round, $sink sink: ${t_s} s, $((t_kb / 1024)) MB peak  ($(grep sink: "$work/last.log"))"
    secs[$sink]="${secs[$sink]:-} $t_s"
    kb[$sink]=$t_kb
  done
done
best() { tr ' ' '\n' | grep . | sort -g | head -1; }
b=$(echo "${secs[batch]}" | best)
g=$(echo "${secs[gui]}" | best)
echo "== summary (best of three, whole process)"
echo "batch sink: $b s, $((kb[batch] / 1024)) MB peak"
echo "GUI sink:   $g s, $((kb[gui] / 1024)) MB peak"
awk -v b="$b" -v g="$g" 'BEGIN { printf "GUI sink / batch sink: %.3f (%+.1f %%)\n", g / b, (g / b - 1) * 100 }'
