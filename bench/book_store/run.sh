#!/usr/bin/env bash
# A generated book of 30 KB chapters, at 60 chapters and at 4 and 16 times as
# many (QV_BENCH_SCALES, "1 4 16" by default; 960 chapters at 16 times, within
# the 1,000 chapters an outline may hold): the first save of one of its
# last chapters against the first save of one of an empty book's first
# chapters (goal: about 1, a save costs the same whatever the book's length),
# and load_book_command on the whole book against reading the same files as
# cat does (goal: at most 1.5 times; and the same ratio at every scale, so
# that loading stays linear).
# Usage: bench/book_store/run.sh [build folder]   (default build/bench, Release)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
build="${1:-$repo/build/bench}"
base="${QV_BENCH_CHAPTERS:-60}"
bytes="${QV_BENCH_CHAPTER_BYTES:-30000}"
scales="${QV_BENCH_SCALES:-1 4 16}"

# shellcheck source=../common.sh
source "$repo/bench/common.sh"
bench_build "$repo" "$build" book_store

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prog="$build/bench/book_store/bench_book_store"

for scale in $scales; do
  chapters=$((base * scale))
  rm -rf "$work/home"
  mkdir -p "$work/home"
  export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data"
  echo "${chapters} chapters (${scale}x):"
  out="$("$prog" saves "$chapters" "$bytes")"
  echo "  $(echo "$out" | head -n 1)"
  book="$(echo "$out" | sed -n 's/^book //p')"

  # What load_book_command reads: the four records and every chapter, named
  # in a list (thousands of paths make too long a command line). Both sides
  # are timed as processes of the same program, so that they start alike;
  # load_book_command also inside one long-lived host, as a window meets it,
  # beside the same files read whole in the same way.
  list="$work/files"
  printf '%s\n' "$book"/meta.json "$book"/outline.json "$book"/glossary.json "$book"/state.json \
    "$book"/chapters/*.md >"$list"
  in_host="$("$prog" time-load "$book" 21 | sed -n 's/^median \(.*\) ms$/\1/p')"
  read_ms="$("$prog" time-read 21 "$list" | sed -n 's/^median \(.*\) ms$/\1/p')"
  hyperfine --warmup 3 --runs 15 -N --export-json "$work/times.json" \
    "$prog load $book" "$prog cat $list" >/dev/null 2>&1
  python3 - "$work/times.json" "$in_host" "$read_ms" "$chapters" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
process, cat = r[0]["median"], r[1]["median"]
host, read, chapters = float(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4])
print(f"  load_book_command: {process*1000:.1f} ms, the same files read as cat does: {cat*1000:.1f} ms, "
      f"ratio {process/cat:.2f} (goal <= 1.5)")
print(f"  in the host: {host:.1f} ms ({host*1000/chapters:.1f} us a chapter), the same files read whole "
      f"in one process: {read:.1f} ms, ratio {host/read:.2f} (the same at every scale: linear)")
PY
done
