#!/usr/bin/env bash
# Lists a generated 200,000-file tree with our listing and with
# `rg --files --no-ignore --hidden`, in the same run, and prints the ratio of
# the times (target: at most 2). Both walk every file of the tree; ours
# returns the paths up to the listing's cap and counts the rest, rg prints
# every path: the figures say how many each returned.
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
ours_out="$($ours)"
echo "ours: $ours_out"
rg_paths="$($theirs | wc -l)"
echo "rg: $rg_paths paths printed"
hyperfine --warmup 2 --runs 10 --export-json "$tree/times.json" -N "$ours" "$theirs" >/dev/null
python3 - "$tree/times.json" "$ours_out" "$rg_paths" <<'PY'
import json, re, sys
r = json.load(open(sys.argv[1]))["results"]
ours, rg = r[0]["median"], r[1]["median"]
counted, listed = map(int, re.findall(r"\d+", sys.argv[2])[:2])
print(f"listing: {ours*1000:.1f} ms ({counted} files walked, {listed} paths returned), "
      f"rg --files: {rg*1000:.1f} ms ({int(sys.argv[3])} files walked and printed), "
      f"ratio {ours/rg:.2f} (target <= 2)")
PY
