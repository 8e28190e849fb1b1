#!/usr/bin/env bash
# Builds the knowledge index of a generated book (300 chapters, 8,000 facts,
# 500 cited files, 40,000 symbols) and runs one unified search over it, each
# against a reference measured in the same run:
#   build  against `cat` of every chapter and every cited file (reading each
#          input once); target: at most 5 times that, and under 300 ms;
#   search against `rg -i -F` for the same query over the index files;
#          target: at most 1 times that, and under 50 ms.
# Ours is timed as the host runs it, inside one long-lived process (the median
# of repeated runs after a first one); the references are whole processes
# under hyperfine. The time of our program as a whole process is printed too.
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
# Each program's own lines are shown as they are; only its median is taken.
# (A `tee /dev/stderr` would reopen a file that standard error goes to and
# cut off what was written there before.)
build_out="$($prog build "$work/book" "$work/project" 11)"
echo "$build_out"
search_out="$($prog search "$work/book" "$query" 21)"
echo "$search_out"
build_ms="$(sed -n 's/^median \(.*\) ms$/\1/p' <<<"$build_out")"
search_ms="$(sed -n 's/^median \(.*\) ms$/\1/p' <<<"$search_out")"

# Every input of the build once: the chapters and the cited files.
(cd "$work" && ls book/chapters/*.md && find project -name '*.rs' | sort) | sed "s|^|$work/|" \
  >"$work/inputs.txt"
knowledge="$work/book/knowledge"
index_files="$knowledge/fact-map.json $knowledge/symbol-index.json $knowledge/file-index.json $knowledge/book-links.json"

hyperfine --warmup 3 --runs 20 --export-json "$work/build.json" -N \
  "xargs -a $work/inputs.txt cat" "$prog build $work/book $work/project" >/dev/null
hyperfine --warmup 3 --runs 30 -i --export-json "$work/search.json" -N \
  "rg -i -F $query $index_files" "$prog search $work/book $query" >/dev/null
python3 - "$work/build.json" "$work/search.json" "$build_ms" "$search_ms" <<'PY'
import json, sys
b = json.load(open(sys.argv[1]))["results"]
s = json.load(open(sys.argv[2]))["results"]
build, search = float(sys.argv[3]) / 1000, float(sys.argv[4]) / 1000
cat, build_proc = b[0]["median"], b[1]["median"]
rg, search_proc = s[0]["median"], s[1]["median"]
print(f"build: {build*1000:.1f} ms in the host ({build_proc*1000:.1f} ms as a process), "
      f"cat of the inputs: {cat*1000:.1f} ms, ratio {build/cat:.2f} (target <= 5, and < 300 ms)")
print(f"search: {search*1000:.1f} ms in the host ({search_proc*1000:.1f} ms as a process), "
      f"rg over the index: {rg*1000:.1f} ms, ratio {search/rg:.2f} (target <= 1, and < 50 ms)")
PY
