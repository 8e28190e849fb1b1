#!/usr/bin/env bash
# Builds the knowledge index of a generated book (300 chapters, 8,000 facts,
# 500 cited files, 40,000 symbols) and runs one unified search over it, each
# against a reference measured in the same run:
#   build  against `cat` of every chapter and every cited file (reading each
#          input once); target: at most 5 times that, and under 300 ms;
#   search against `rg -i -F` for the same query over the index files;
#          target: at most 1 times that, and under 50 ms.
# Usage: bench/knowledge/run.sh [build folder]   (default build/bench, Release)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
build="${1:-$repo/build/bench}"
query="${QV_BENCH_QUERY:-reader_cache}"

# shellcheck source=../common.sh
source "$repo/bench/common.sh"
bench_build "$repo" "$build" knowledge

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
python3 "$here/gen_book.py" "$work/book" "$work/project"
prog="$build/bench/knowledge/bench_knowledge"
$prog build "$work/book" "$work/project"
$prog search "$work/book" "$query"

# Every input of the build once: the chapters and the cited files.
inputs="$(cd "$work" && ls book/chapters/*.md && find project -name '*.rs' | sort)"
echo "$inputs" | sed "s|^|$work/|" >"$work/inputs.txt"
cat_cmd="xargs -a $work/inputs.txt cat"
index_files="$work/book/knowledge/fact-map.json $work/book/knowledge/symbol-index.json $work/book/knowledge/file-index.json $work/book/knowledge/book-links.json"

hyperfine --warmup 3 --runs 20 --export-json "$work/build.json" -N \
  "$prog build $work/book $work/project" "$cat_cmd" >/dev/null
hyperfine --warmup 3 --runs 30 -i --export-json "$work/search.json" -N \
  "$prog search $work/book $query" "rg -i -F $query $index_files" >/dev/null
python3 - "$work/build.json" "$work/search.json" <<'PY'
import json, sys
b = json.load(open(sys.argv[1]))["results"]
s = json.load(open(sys.argv[2]))["results"]
build, cat = b[0]["median"], b[1]["median"]
search, rg = s[0]["median"], s[1]["median"]
print(f"build: {build*1000:.1f} ms, cat of the inputs: {cat*1000:.1f} ms, ratio {build/cat:.2f} (target <= 5, and < 300 ms)")
print(f"search: {search*1000:.1f} ms, rg over the index: {rg*1000:.1f} ms, ratio {search/rg:.2f} (target <= 1, and < 50 ms)")
PY
