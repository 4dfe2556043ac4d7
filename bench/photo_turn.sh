#!/usr/bin/env bash
# What the turn tried beside the shift costs when photos are placed
# automatically: the sample Photo Stitching project (four 3.8 MP photos on
# the sphere, from rovane-make-samples) placed automatically, with its
# rotation option as it stands (a turn of up to 2 degrees is tried in the
# whole-overlap refinement) and with the rotation option at 0 (the shift
# alone, as before the turn was tried), in turn in the same run:
#   Rovane PROJECT result.jpg /f:jpg /c:10 /v
# whole process under /usr/bin/time, REPS runs each (default 5), medians of
# wall time, user+system CPU time and peak memory. The sample photos are
# level, so both results must be the same bytes; the script says whether they
# are. With ROVANE_BASELINE set to another Rovane (e.g. one built before the
# turn was tried), its automatic run of the same project is timed in the same
# turns and its result compared too.
# Usage: [REPS=n] [ROVANE_BASELINE=path/to/Rovane] bench/photo_turn.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/bench}
reps=${REPS:-5}

. bench/bench_common.sh
need_peer time test -x /usr/bin/time
install_peers
export OMP_WAIT_POLICY=${OMP_WAIT_POLICY:-passive}

build_bench "$build" bench_phototurn Rovane rovane-make-samples

work=$(mktemp -d "${TMPDIR:-/tmp}/photo-turn-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$build/bin/rovane-make-samples" "$work" >/dev/null
"$build/bench/bench_phototurn" "$work"

runs=(turn shift)
if [ -n "${ROVANE_BASELINE:-}" ]; then runs+=(baseline); fi
declare -A wall cpu peak
for rep in $(seq "$reps"); do
  for who in "${runs[@]}"; do
    program=$build/bin/Rovane
    project=$work/PhotoStitching_$who.rvp
    if [ "$who" = baseline ]; then
      program=$ROVANE_BASELINE
      project=$work/PhotoStitching_turn.rvp
    fi
    out="$work/result_$who.jpg"
    rm -f "$out"
    /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$program" "$project" "$out" /f:jpg /c:10 /v \
      >"$work/last.log" 2>&1 || { cat "$work/last.log"; exit 1; }
    read -r e u s m <"$work/time"
    c=$(awk -v u="$u" -v s="$s" 'BEGIN { printf "%.2f", u + s }')
    echo "run $rep, $who: ${e} s wall, ${c} s CPU, $((m / 1024)) MB peak"
    wall[$who]+="$e "
    cpu[$who]+="$c "
    peak[$who]+="$m "
    md5sum "$out" | cut -d' ' -f1 >"$work/md5_$who"
  done
done

median() {
  tr ' ' '\n' | grep -v '^$' | sort -g |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
echo "== medians of $reps runs, whole process"
printf "%-44s %9s %9s %9s\n" "" "wall s" "CPU s" "peak MB"
declare -A mw
for who in "${runs[@]}"; do
  case $who in
    turn) label="turn tried beside the shift" ;;
    shift) label="shift alone (rotation option 0)" ;;
    baseline) label="baseline Rovane" ;;
  esac
  mw[$who]=$(echo "${wall[$who]}" | median)
  awk -v l="$label" -v w="${mw[$who]}" -v c="$(echo "${cpu[$who]}" | median)" -v m="$(echo "${peak[$who]}" | median)" \
    'BEGIN { printf "%-44s %9.2f %9.2f %9d\n", l, w, c, m / 1024 }'
done
awk -v t="${mw[turn]}" -v s="${mw[shift]}" \
  'BEGIN { printf "turn tried / shift alone, wall: %.3f x (%+.2f s)\n", t / s, t - s }'
for who in "${runs[@]}"; do
  [ "$who" = turn ] && continue
  if cmp -s "$work/md5_turn" "$work/md5_$who"; then
    echo "result with the turn tried = result of $who: same bytes"
  else
    echo "result with the turn tried differs from $who"
  fi
done
