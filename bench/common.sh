# Shared by the benchmark scripts (sourced, not run).

# Every option a benchmark tree depends on, given on each configure: the
# benchmarks share one build folder, whose cache keeps whatever the last
# script set.
BENCH_CMAKE_OPTIONS=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_BENCH=ON -DQV_BUILD_TESTS=OFF
  -DQV_SANITIZE=OFF -DQV_FUZZ=OFF)

# Builds the Release benchmark program bench/<area>/bench_<area> into the build
# folder, on every run: the build is incremental, and a benchmark never runs
# a program older than the sources.
#   bench_build <repo> <build folder> <area>
bench_build() {
  local repo="$1" build="$2" area="$3"
  cmake -S "$repo" -B "$build" "${BENCH_CMAKE_OPTIONS[@]}" -DQV_BUILD_SHELL=OFF >/dev/null
  cmake --build "$build" -j4 --target "bench_$area" >/dev/null
}

# Runs the calling script again inside a virtual display of its own, unless it
# already runs in one. Call it first: bench_in_xvfb "${BASH_SOURCE[0]}" "$@"
bench_in_xvfb() {
  if [ -z "${QV_BENCH_IN_XVFB:-}" ]; then
    export QV_BENCH_IN_XVFB=1
    exec xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" bash "$@"
  fi
}

# Builds targets of the Release tree with the shell and the interface it
# embeds (built first), on every run, as bench_build does.
#   bench_build_app <repo> <build folder> <target>...
bench_build_app() {
  local repo="$1" build="$2"
  shift 2
  (cd "$repo/ui" && npx vite build --logLevel warn)
  cmake -S "$repo" -B "$build" "${BENCH_CMAKE_OPTIONS[@]}" -DQV_BUILD_SHELL=ON >/dev/null
  cmake --build "$build" -j4 --target "$@" >/dev/null
}
