#!/usr/bin/env bash
# Scans a generated 100,000-file tree (files with a few dozen lines each) with
# our scanner, with `rg --files` piped into `wc -l`, and with cloc, all in the
# same run, and prints the ratios (targets: scan at most 1.5 times rg + wc, and
# cloc at least 20 times slower than the scan).
# Usage: bench/scan/run.sh [build folder]   (default build/bench, Release)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
build="${1:-$repo/build/bench}"
files="${QV_BENCH_FILES:-100000}"

# shellcheck source=../common.sh
source "$repo/bench/common.sh"
bench_build "$repo" "$build" scan

tree="$(mktemp -d)"
trap 'rm -rf "$tree"' EXIT
python3 "$repo/bench/listing/gen_tree.py" "$tree/project" "$files" --content
# Written out before anything is timed: otherwise the system writes the new
# files back while the first tools run, and cloc, run last, meets a settled
# tree.
sync -f "$tree/project"

ours="$build/bench/scan/bench_scan $tree/project"
# One wc over every listed file, so that its last line is the whole total
# (xargs would split the list over several wc runs, each with its own).
rgwc="rg --files --no-ignore --hidden --null $tree/project | wc -l --files0-from=- | tail -n 1"
$ours
echo "rg + wc: $(bash -c "$rgwc" | awk '{print $1}') lines in $(rg --files --no-ignore --hidden "$tree/project" | wc -l) files"
hyperfine --warmup 1 --runs 5 --export-json "$tree/fast.json" -N "$ours" >/dev/null
hyperfine --warmup 1 --runs 5 --export-json "$tree/rgwc.json" "$rgwc" >/dev/null
echo "running cloc once (slow)"
hyperfine --runs 1 --export-json "$tree/cloc.json" "cloc --quiet $tree/project" >/dev/null
python3 - "$tree" <<'PY'
import json, sys, os
def median(name):
    return json.load(open(os.path.join(sys.argv[1], name)))["results"][0]["median"]
ours, rgwc, cloc = median("fast.json"), median("rgwc.json"), median("cloc.json")
print(f"scan: {ours*1000:.0f} ms, rg + wc: {rgwc*1000:.0f} ms, cloc: {cloc*1000:.0f} ms")
print(f"scan / (rg + wc) = {ours/rgwc:.2f} (target <= 1.5)")
print(f"cloc / scan = {cloc/ours:.1f} (target >= 20)")
PY
