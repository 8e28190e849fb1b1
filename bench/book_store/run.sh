#!/usr/bin/env bash
# A generated book of 300 chapters of 30 KB each: the time of saving its last
# chapter against its first (target: at most 3 times; a save costs no more
# with the book's length than listing its folder, in every run), and
# load_book_command on the whole book against `cat` of its files (target: at
# most 1.5 times).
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
# Both are timed as processes (a host process takes some 45 ms to start);
# load_book_command is also timed as a window meets it, inside one
# long-lived host, beside the same files read whole in the same way.
files=("$book"/meta.json "$book"/outline.json "$book"/glossary.json "$book"/state.json \
  "$book"/chapters/*.md)
in_host="$("$prog" time-load "$book" 21 | sed -n 's/^median \(.*\) ms$/\1/p')"
read_ms="$("$prog" time-read 21 "${files[@]}" | sed -n 's/^median \(.*\) ms$/\1/p')"
ours="$prog load $book"
theirs="cat ${files[*]}"
hyperfine --warmup 3 --runs 20 -N --export-json "$work/times.json" "$ours" "$theirs" >/dev/null
python3 - "$work/times.json" "$in_host" "$read_ms" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
process, cat = r[0]["median"], r[1]["median"]
host, read = float(sys.argv[2]), float(sys.argv[3])
print(f"load_book_command: {process*1000:.1f} ms, cat: {cat*1000:.1f} ms, "
      f"ratio {process/cat:.2f} (target <= 1.5)")
print(f"  in the host: {host:.1f} ms, the same files read whole in one process: {read:.1f} ms, "
      f"ratio {host/read:.2f}")
PY
