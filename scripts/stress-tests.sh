#!/usr/bin/env bash
# Runs the test command (scripts/test.sh, as the README says) on a loaded
# machine, to show that the suites hold when every core is busy: beside each
# run, busy processes (two a core by default) spin for as long as it lasts.
# For every run it prints its time, the load average it ran under (least,
# mean and most of the one-minute figure, sampled every 15 s) and whether it
# was green; a red run's failed steps and the end of its log follow.
#
#   bash scripts/stress-tests.sh                    one run, two busy processes a core
#   bash scripts/stress-tests.sh --runs 3           three runs in a row (stops at the first red)
#   bash scripts/stress-tests.sh --per-core 0       no extra load (the machine's own only)
#   bash scripts/stress-tests.sh --cores 0,1        the runs and the load pinned to cores 0 and 1
#   bash scripts/stress-tests.sh --fresh            each run on a fresh clone of HEAD
#   bash scripts/stress-tests.sh -- bash .ci/run    another command
#
# The logs stay in a folder of their own (printed at the end; STRESS_LOG_DIR
# chooses it). The exit status is 0 when every run was green.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

runs=1
per_core=2
cores=""
fresh=0
command=(bash scripts/test.sh)
while [ "$#" -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --per-core) per_core="$2"; shift 2 ;;
    --cores) cores="$2"; shift 2 ;;
    --fresh) fresh=1; shift ;;
    --) shift; command=("$@"); break ;;
    -h | --help) sed -n '2,17p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "stress-tests: unknown argument $1 (see --help)" >&2; exit 2 ;;
  esac
done

# The cores the runs may use: the named ones, else every one this process may use.
pin=()
if [ -n "$cores" ]; then
  pin=(taskset -c "$cores")
  ncores="$(taskset -c "$cores" nproc)"
else
  ncores="$(nproc)"
fi

logs="${STRESS_LOG_DIR:-$(mktemp -d /tmp/qv-stress-XXXXXX)}"
mkdir -p "$logs"
spinners=()
sampler=""
stop_load() {
  local pid
  for pid in "${spinners[@]}" $sampler; do kill "$pid" 2>/dev/null || true; done
  for pid in "${spinners[@]}" $sampler; do wait "$pid" 2>/dev/null || true; done
  spinners=()
  sampler=""
}
cleanup() {
  stop_load
  if [ -n "${clone:-}" ]; then rm -rf "$clone"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

start_load() {
  local i
  for ((i = 0; i < ncores * per_core; i++)); do
    "${pin[@]}" bash -c 'while :; do :; done' &
    spinners+=("$!")
  done
  # The one-minute load average, every 15 s.
  (while :; do cut -d' ' -f1 /proc/loadavg; sleep 15; done) >"$1" &
  sampler=$!
}

# least / mean / most of the sampled load averages
load_summary() {
  awk '{ n++; s += $1; if (n == 1 || $1 < lo) lo = $1; if ($1 > hi) hi = $1 }
       END { if (n) printf "%.1f / %.1f / %.1f (%d samples)", lo, s / n, hi, n; else print "no samples" }' "$1"
}

echo "stress-tests: ${runs} run(s) of '${command[*]}' on ${ncores} core(s)${cores:+ ($cores)}, ${per_core} busy process(es) a core; logs in $logs"
green=0
for ((run = 1; run <= runs; run++)); do
  dir="$here"
  if [ "$fresh" = 1 ]; then
    clone="$(mktemp -d /tmp/qv-stress-clone-XXXXXX)"
    git clone --quiet --no-hardlinks "$here" "$clone/repo"
    dir="$clone/repo"
  fi
  log="$logs/run-$run.log"
  start_load "$logs/load-$run.txt"
  started=$(date +%s)
  echo "stress-tests: run $run started $(date '+%H:%M:%S'), load average $(cut -d' ' -f1-3 /proc/loadavg)"
  status=0
  (cd "$dir" && "${pin[@]}" "${command[@]}") >"$log" 2>&1 </dev/null || status=$?
  ended=$(date +%s)
  stop_load
  elapsed=$((ended - started))
  verdict=green
  [ "$status" = 0 ] || verdict="red (status $status)"
  printf 'stress-tests: run %d: %s in %dm%02ds; load average (1 min) least / mean / most: %s; at the end %s\n' \
    "$run" "$verdict" $((elapsed / 60)) $((elapsed % 60)) "$(load_summary "$logs/load-$run.txt")" \
    "$(cut -d' ' -f1-3 /proc/loadavg)"
  if [ "$fresh" = 1 ]; then rm -rf "$clone"; clone=""; fi
  if [ "$status" != 0 ]; then
    grep -E '^==> (FAILED|failed steps)' "$log" || true
    echo "--- the end of $log:"
    tail -n 60 "$log"
    break
  fi
  green=$((green + 1))
done

echo "stress-tests: $green of $runs run(s) green; logs in $logs"
[ "$green" = "$runs" ]
