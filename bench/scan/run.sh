#!/usr/bin/env bash
# Scans a generated 100,000-file tree (files with a few dozen lines each) with
# our scanner, with `rg --files` piped into `wc -l`, and with cloc, all in the
# same run, and prints the ratios (targets: scan at most 1.5 times rg + wc, and
# cloc at least 20 times slower than the scan).
#
# Both do the same reading: rg + wc is given the scan's exclusions (the kinds
# of file the scan leaves unread, pictures, archives and the like, found by
# comparing what each lists), so wc reads exactly the files the scan reads.
# What they count differs: the scan counts the lines of its source files only
# (the others it reads for the project's fingerprint), wc the lines of every
# file it reads; the lines of the scan's counted files by wc (not timed) are
# printed beside the scan's total to show the two agree.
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
scan_lists="$build/bench/scan/bench_scan"
# The extensions of the files rg lists and the scan leaves unread, each made a
# glob that rg leaves out.
left_out=()
while IFS= read -r ext; do
  [ -n "$ext" ] && left_out+=(-g "!*.$ext")
done < <(comm -23 <(rg --files --no-ignore --hidden "$tree/project" | sort) \
  <("$scan_lists" --read "$tree/project" | tr '\0' '\n' | sort) | sed -n 's/.*\.\([^./]*\)$/\1/p' | sort -u)
# One wc over every listed file, so that its last line is the whole total
# (xargs would split the list over several wc runs, each with its own).
rgwc="rg --files --no-ignore --hidden --null ${left_out[*]@Q} $tree/project | wc -l --files0-from=- | tail -n 1"
$ours
echo "the scan reads $("$scan_lists" --read "$tree/project" | tr -cd '\0' | wc -c) files;" \
  "the $("$scan_lists" --counted "$tree/project" | tr -cd '\0' | wc -c) it counts the lines of hold" \
  "$("$scan_lists" --counted "$tree/project" | wc -l --files0-from=- | tail -n 1 | awk '{print $1}') lines by wc"
echo "rg + wc (timed): reads $(bash -c "${rgwc%%|*}" | tr -cd '\0' | wc -c) files (left out: ${left_out[*]:-nothing})," \
  "$(bash -c "$rgwc" | awk '{print $1}') lines in all of them"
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
