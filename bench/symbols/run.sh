#!/usr/bin/env bash
# Extracts the symbols of a generated multi-language tree (6,000 files by
# default) with our extractor and with `ctags -R`, in the same run, and prints
# how many times faster ours is (target: at least 3); then prints recall,
# precision and end lines per language against ctags on the packaged corpus
# (target: 95% each). QV_SYMBOLS_DETAIL=<language> lists that language's misses.
# Usage: bench/symbols/run.sh [build folder]   (default build/bench, Release)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
build="${1:-$repo/build/bench}"
files="${QV_BENCH_FILES:-6000}"

# shellcheck source=../common.sh
source "$repo/bench/common.sh"
bench_build "$repo" "$build" symbols

tree="$(mktemp -d)"
trap 'rm -rf "$tree"' EXIT
python3 "$here/gen_corpus.py" "$tree/project" "$files"

ours="$build/bench/symbols/bench_symbols $tree/project"
theirs="ctags -R -f $tree/tags $tree/project"
$ours
$theirs && echo "ctags: $(grep -vc '^!_' "$tree/tags") tags"
hyperfine --warmup 1 --runs 5 --export-json "$tree/times.json" -N "$ours" "$theirs" >/dev/null
python3 - "$tree/times.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
ours, ctags = r[0]["median"], r[1]["median"]
print(f"symbols: {ours*1000:.1f} ms, ctags -R: {ctags*1000:.1f} ms, ours is {ctags/ours:.1f}x faster (target >= 3)")
PY
"$build/bench/symbols/bench_symbols" --accuracy "$repo" "${QV_SYMBOLS_FILES:-60}" "${QV_SYMBOLS_DETAIL:-}"
