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
# fails); elapsed seconds and peak resident kilobytes into $t_s and $t_kb,
# processor seconds (user and system, all threads) into $t_cpu.
timed() {
  local out="$work/time.$RANDOM" user sys
  /usr/bin/time -f "%e %M %U %S" -o "$out" "$@" >"$work/last.log" 2>&1 || { cat "$work/last.log"; return 1; }
  read -r t_s t_kb user sys <"$out"
  t_cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')
}

# hugin_project DIR: DIR/mosaic.pto for nona, from pto_gen's DIR/base.pto and
# the placements that bench_stitch wrote into DIR: every tile upright with its
# centre where it was cut, a long focal length and lens shifts, so that the
# mapping is a pure shift.
hugin_project() {
  (
    cd "$1"
    awk -v F=20000 '
      function deg(r) { return r * 180 / 3.14159265358979 }
      NR == FNR { if (FNR == 1) { W = $1; H = $2 } else { w[$1] = $2; h[$1] = $3; x[$1] = $4; y[$1] = $5 }; next }
      /^p / { printf "p f0 w%d h%d v%.12f E0 R0 n\"TIFF_m c:NONE r:CROP\"\n", W, H, deg(2 * atan2(W / 2, F)); next }
      /^m / { print "m i0"; next }
      /^i / {
        match($0, /n"[^"]*"/); name = substr($0, RSTART + 2, RLENGTH - 3); base = name; sub(".*/", "", base)
        printf "i w%d h%d f0 v%.12f Ra0 Rb0 Rc0 Rd0 Re0 Eev0 Er1 Eb1 r0 p0 y0 TrX0 TrY0 TrZ0 j0 a0 b0 c0 d%.6f e%.6f g0 t0 Va1 Vb0 Vc0 Vd0 Vx0 Vy0 Vm5 n\"%s\"\n", \
          w[base], h[base], deg(2 * atan2(w[base] / 2, F)), -(x[base] - W / 2), -(y[base] - H / 2), name
        next
      }
      { print }' placements.txt base.pto >mosaic.pto
  )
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
