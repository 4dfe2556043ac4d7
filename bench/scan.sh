#!/usr/bin/env bash
# A 600-dpi colour page of 200 x 200 mm from the scanner library's test
# backend, through Rovane's helper, pipe, frame reader and raster image, beside
# scanimage writing the same page to a file, in the same run; the two take
# turns, REPEAT times each (default 5), and the medians of seconds and peak
# memory are printed with the ratios.
# Usage: bench/scan.sh [BUILD-DIR]   (builds with -DROVANE_BENCH=ON first)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/bench-release}
repeat=${REPEAT:-5}
command -v scanimage >/dev/null || { echo "needs sane-utils"; exit 1; }
. bench/bench_common.sh
build_bench "$build" bench_scan rovane-scan

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo test > "$work/dll.conf"
printf 'number_of_devices 1\ntest-picture "Color pattern"\ndepth 8\nbr_x 200.0\nbr_y 200.0\n' > "$work/test.conf"
export SANE_CONFIG_DIR=$work
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"

measure() {  # prints "seconds peak-MiB"
  /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; echo "nan nan"; return; }
  awk '{ printf "%s %.0f\n", $1, $2 / 1024 }' "$work/time"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

ours_t=() ours_m=() theirs_t=() theirs_m=()
for _ in $(seq "$repeat"); do
  read -r t m < <(measure "$build/bench/bench_scan" "$PWD/$build/bin/rovane-scan" 600)
  ours_t+=("$t") ours_m+=("$m")
  read -r t m < <(measure sh -c "scanimage -d test:0 --mode Color --resolution 600 --format=pnm > '$work/page.pnm'")
  theirs_t+=("$t") theirs_m+=("$m")
done
ot=$(printf '%s\n' "${ours_t[@]}" | median)
om=$(printf '%s\n' "${ours_m[@]}" | median)
st=$(printf '%s\n' "${theirs_t[@]}" | median)
sm=$(printf '%s\n' "${theirs_m[@]}" | median)
page=$(( $(stat -c %s "$work/page.pnm") / 1048576 ))
printf '%-10s %8s %8s   %s\n' "" seconds peak_MiB "seconds of each run"
printf '%-10s %8.3f %8s   %s\n' rovane "$ot" "$om" "${ours_t[*]}"
printf '%-10s %8.3f %8s   %s\n' scanimage "$st" "$sm" "${theirs_t[*]}"
echo "page: $page MiB; medians of $repeat runs; time_x = ours / scanimage's; mem_x = our peak / page"
printf 'time_x %.2f  mem_x %.2f\n' "$(echo "$ot / $st" | bc -l)" "$(echo "$om / $page" | bc -l)"
