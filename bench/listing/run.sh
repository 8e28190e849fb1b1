#!/usr/bin/env bash
# Lists a generated 200,000-file tree with our listing and with
# `rg --files --no-ignore --hidden`, in the same run, and prints the ratio of
# the times (target: at most 2).
# Usage: bench/listing/run.sh [build folder]   (default build/bench, Release)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
build="${1:-$repo/build/bench}"
files="${QV_BENCH_FILES:-200000}"

# shellcheck source=../common.sh
source "$repo/bench/common.sh"
bench_build "$repo" "$build" listing

tree="$(mktemp -d)"
trap 'rm -rf "$tree"' EXIT
python3 "$here/gen_tree.py" "$tree/project" "$files"

ours="$build/bench/listing/bench_listing $tree/project"
theirs="rg --files --no-ignore --hidden $tree/project"
$ours
echo "rg: $($theirs | wc -l) files"
hyperfine --warmup 2 --runs 10 --export-json "$tree/times.json" -N "$ours" "$theirs" >/dev/null
python3 - "$tree/times.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
ours, rg = r[0]["median"], r[1]["median"]
print(f"listing: {ours*1000:.1f} ms, rg --files: {rg*1000:.1f} ms, ratio {ours/rg:.2f} (target <= 2)")
PY
