#!/usr/bin/env bash
# Runs every built fuzz target for a bounded time (QV_FUZZ_SECONDS, default 30)
# starting from its seed corpus (tests/fuzz/corpus/<name>, if any).
set -euo pipefail
build="${1:?build folder}"
seconds="${QV_FUZZ_SECONDS:-30}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
shopt -s nullglob
status=0
for target in "$build"/tests/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name="$(basename "$target")"; name="${name#fuzz_}"
  work="$(mktemp -d)"
  seeds=()
  [ -d "$here/corpus/$name" ] && seeds+=("$here/corpus/$name")
  echo "fuzz $name for ${seconds}s"
  if ! "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
      "$work" "${seeds[@]}" >"$work.log" 2>&1; then
    tail -n 60 "$work.log"
    echo "fuzz $name: FAILED"
    status=1
  else
    echo "fuzz $name: ok"
  fi
  rm -rf "$work" "$work.log"
done
exit $status
