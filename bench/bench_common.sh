# Sourced by the benchmark scripts (from the repository root): installing the
# peers they compare with, building the benchmark targets, and timing one
# command. The peers are Debian packages the benchmarks install themselves;
# they are not build or test dependencies.

peers_needed=()

# need_peer PACKAGE COMMAND...: PACKAGE is to be installed unless COMMAND
# succeeds.
need_peer() {
  local package=$1; shift
  "$@" >/dev/null 2>&1 || peers_needed+=("$package")
}

# Installs with apt-get what need_peer found missing.
install_peers() {
  [ ${#peers_needed[@]} -gt 0 ] || return 0
  local SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${peers_needed[@]}"
}

# build_bench BUILD-DIR TARGET...: an optimised build of the targets with the
# benchmarks on and the tests off.
build_bench() {
  local build=$1; shift
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DROVANE_BENCH=ON -DROVANE_TESTS=OFF >/dev/null
  cmake --build "$build" --target "$@" -j4 >/dev/null
}

# build_opencv_peer NAME OUT: compiles bench/NAME.cpp against OpenCV.
build_opencv_peer() {
  c++ -O2 -std=c++17 "bench/$1.cpp" -o "$2" $(pkg-config --cflags --libs opencv4)
}

# magick_room: Debian's ImageMagick policy caps images at 16K pixels a side,
# 128 MP and 256 MiB of memory; gives convert room (through a policy file in
# $work) so that it works in memory on large pictures as we do.
magick_room() {
  mkdir -p "$work/policy"
  cat > "$work/policy/policy.xml" <<'XML'
<policymap>
  <policy domain="resource" name="memory" value="16GiB"/>
  <policy domain="resource" name="map" value="16GiB"/>
  <policy domain="resource" name="area" value="4GP"/>
  <policy domain="resource" name="width" value="1MP"/>
  <policy domain="resource" name="height" value="1MP"/>
  <policy domain="resource" name="disk" value="16GiB"/>
</policymap>
XML
  export MAGICK_CONFIGURE_PATH="$work/policy"
}

# timed COMMAND...: runs it with its output in $work/last.log (shown when it
# fails); elapsed seconds and peak resident kilobytes into $t_s and $t_kb.
timed() {
  local out="$work/time.$RANDOM"
  /usr/bin/time -f "%e %M" -o "$out" "$@" >"$work/last.log" 2>&1 || { cat "$work/last.log"; return 1; }
  read -r t_s t_kb <"$out"
}

# run_bench_program BUILD-DIR TARGET [ARGS...]: builds the benchmark program
# and runs it with ARGS, with the whole process's time and peak memory.
run_bench_program() {
  local build=$1 target=$2
  shift 2
  build_bench "$build" "$target"
  export OMP_WAIT_POLICY=passive
  /usr/bin/time -f "whole process: %e s, peak %M KB" "$build/bench/$target" "$@"
}
