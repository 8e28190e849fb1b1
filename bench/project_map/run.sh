#!/usr/bin/env bash
# The two heuristic project maps against their reference work, in the same run:
# the scan-heuristic map of a generated 100,000-file project against the scan
# of that project (target: at most 0.2 times the scan), and the book-derived
# map of a generated 300-chapter book with 8,000 facts against loading that
# book as load_book_command does (target: under twice the load).
# Usage: bench/project_map/run.sh [build folder]   (default build/bench, Release)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
build="${1:-$repo/build/bench}"
files="${QV_BENCH_FILES:-100000}"

# shellcheck source=../common.sh
source "$repo/bench/common.sh"
bench_build "$repo" "$build" project_map

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"

# Each part starts once what this script generated is on disk: the
# book-derived map syncs the files it writes, and a sync waits for the disk,
# so hundreds of megabytes of the generated project still being written back
# would be timed as the map's (the load it is held against writes nothing).
python3 "$repo/bench/listing/gen_tree.py" "$work/project" "$files" --content
sync
"$build/bench/project_map/bench_project_map" scan "$work/project"

book="$XDG_DATA_HOME/Quorvelant/books/bench/book"
python3 "$here/gen_book.py" "$book" 300 8000
sync
"$build/bench/project_map/bench_project_map" book "$book"
