# Shared by the benchmark scripts (sourced, not run).

# Builds the Release benchmark program bench/<area>/bench_<area> into the build
# folder when it is missing.
#   bench_build <repo> <build folder> <area>
bench_build() {
  local repo="$1" build="$2" area="$3"
  if [ ! -x "$build/bench/$area/bench_$area" ]; then
    cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_BENCH=ON \
      -DQV_BUILD_TESTS=OFF -DQV_BUILD_SHELL=OFF >/dev/null
    cmake --build "$build" -j4 --target "bench_$area" >/dev/null
  fi
}
