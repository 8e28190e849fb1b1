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

# For the benchmarks that drive the real application through WebKitWebDriver
# with the end-to-end suites' client: a scratch home (HOME and the XDG
# folders) in a temporary folder `bench_tmp`, removed on exit with the driver.
#   bench_app_home <repo>
bench_app_home() {
  local repo="$1"
  if [ ! -d "$repo/tests/e2e/node_modules/selenium-webdriver" ]; then
    (cd "$repo/tests/e2e" && npm ci --no-audit --no-fund --loglevel=error)
  fi
  bench_tmp="$(mktemp -d)"
  bench_driver_pid=""
  trap bench_app_cleanup EXIT
  export HOME="$bench_tmp/home" XDG_CONFIG_HOME="$bench_tmp/config" XDG_DATA_HOME="$bench_tmp/data"
  export XDG_CACHE_HOME="$bench_tmp/cache" NO_AT_BRIDGE=1
  mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME/Quorvelant/books" "$XDG_CACHE_HOME"
}

bench_app_cleanup() {
  if [ -n "$bench_driver_pid" ]; then
    kill "$bench_driver_pid" 2>/dev/null || true
    wait "$bench_driver_pid" 2>/dev/null || true
  fi
  rm -rf "$bench_tmp"
}

# Starts WebKitWebDriver, waits until it listens, and runs a driver script
# (copied beside the end-to-end suites' node modules, so it resolves their
# client) against the application.
#   bench_app_drive <repo> <application> <script>
bench_app_drive() {
  local repo="$1" app="$2" script="$3" port
  port="$(node -e 'const s=require("net").createServer();s.listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})')"
  WebKitWebDriver --port="$port" --host=127.0.0.1 >"$bench_tmp/webdriver.log" 2>&1 &
  bench_driver_pid=$!
  local tries=0
  until (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do
    tries=$((tries + 1))
    if [ "$tries" -gt 600 ]; then
      echo "WebKitWebDriver did not listen within a minute" >&2
      return 1
    fi
    sleep 0.1
  done
  export QV_WEBDRIVER_URL="http://127.0.0.1:$port" QV_APP="$app"
  ln -sfn "$repo/tests/e2e/node_modules" "$bench_tmp/node_modules"
  cp "$script" "$repo/bench/app_driver.mjs" "$bench_tmp/"
  node "$bench_tmp/$(basename "$script")"
}
