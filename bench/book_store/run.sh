#!/usr/bin/env bash
# A generated book of 300 chapters of 30 KB each: the time of saving its last
# chapter against its first (target: at most 3 times; a save costs no more
# with the book's length than listing its folder), and load_book_command on the
# whole book against `cat` of its files (target: at most 1.5 times).
# Usage: bench/book_store/run.sh [build folder]   (default build/bench, Release)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
build="${1:-$repo/build/bench}"
chapters="${QV_BENCH_CHAPTERS:-300}"
bytes="${QV_BENCH_CHAPTER_BYTES:-30000}"

# shellcheck source=../common.sh
source "$repo/bench/common.sh"
bench_build "$repo" "$build" book_store

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
prog="$build/bench/book_store/bench_book_store"

out="$("$prog" saves "$chapters" "$bytes")"
echo "$out" | head -n 1
book="$(echo "$out" | sed -n 's/^book //p')"

# cat reads what load_book_command reads: the four records and every chapter.
files=("$book"/meta.json "$book"/outline.json "$book"/glossary.json "$book"/state.json \
  "$book"/chapters/*.md)
ours="$prog load $book"
theirs="cat ${files[*]}"
hyperfine --warmup 3 --runs 20 -N --export-json "$work/times.json" "$ours" "$theirs" >/dev/null
python3 - "$work/times.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
ours, cat = r[0]["median"], r[1]["median"]
print(f"load_book_command: {ours*1000:.1f} ms, cat: {cat*1000:.1f} ms, ratio {ours/cat:.2f} (target <= 1.5)")
PY
