#!/usr/bin/env bash
# Runs every built fuzz target for a bounded time (QV_FUZZ_SECONDS, default 30)
# starting from its seed corpus (tests/fuzz/corpus/<name>, if any), up to
# QV_FUZZ_JOBS targets at once (default 1; each target runs on one core).
set -euo pipefail
build="${1:?build folder}"
seconds="${QV_FUZZ_SECONDS:-30}"
jobs_max="${QV_FUZZ_JOBS:-1}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
shopt -s nullglob
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# One target; its report goes to "$tmp/<name>.out", its status to "$tmp/<name>.status".
fuzz_one() {
  local target="$1" name="$2" work="$tmp/$2.work" status=0
  mkdir -p "$work"
  local seeds=()
  [ -d "$here/corpus/$name" ] && seeds+=("$here/corpus/$name")
  {
    echo "fuzz $name for ${seconds}s"
    # An input still running after half a minute of wall-clock time is a hang
    # even on a machine whose every core is busy; one that only took a few
    # seconds there is not.
    if ! "$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -print_final_stats=0 \
        "$work" "${seeds[@]}" >"$work.log" 2>&1; then
      tail -n 60 "$work.log"
      echo "fuzz $name: FAILED"
      status=1
    else
      echo "fuzz $name: ok"
    fi
  } >"$tmp/$name.out"
  rm -rf "$work" "$work.log"
  echo "$status" >"$tmp/$name.status"
}

names=()
for target in "$build"/tests/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name="$(basename "$target")"; name="${name#fuzz_}"
  while [ "$(jobs -pr | wc -l)" -ge "$jobs_max" ]; do wait -n || true; done
  fuzz_one "$target" "$name" &
  names+=("$name")
done
wait
status=0
for name in "${names[@]}"; do
  cat "$tmp/$name.out"
  [ "$(cat "$tmp/$name.status" 2>/dev/null || echo 1)" = 0 ] || status=1
done
exit $status
