#!/usr/bin/env bash
# Reader benchmark: two generated 25-chapter, 2 MB books with 500 fact links
# and 20 diagrams each, opened in the real application's reader window by the
# routes users take (from the home shelf through the workspace with the
# pointer, reopened, a second book, once the page made ahead of time has
# settled; by the keyboard; and with no pointer or focus on the buttons
# before), each timed to the first section on screen against the home page
# with its books on screen in the same sessions; also the main window's
# longest frame gap while the workspace draws, the longest of either window
# while the reader draws its first diagram as a chapter opens, and the longest
# while scrolling a chapter. Prints medians, worst rounds and ratios (goal <= 1.0, 1.2 with no
# sign before the click; no gap of 200 ms or more). The times are the pages'
# own marks at the frame that shows the view, not pictures of the screen.
#
#   bash bench/reader/run.sh [runs]     (builds the application first, unless QV_APP names one)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
export QV_BENCH_RUNS="${1:-5}"
# The application is built on every run (incrementally), so the benchmark
# never times a program older than the sources.
if [ -z "${QV_APP:-}" ] && [ -z "${QV_BENCH_IN_XVFB:-}" ]; then bash "$root/scripts/build-app.sh" >/dev/null; fi
app="${QV_APP:-$root/build/app/quorvelant}"

# shellcheck source=../common.sh
source "$root/bench/common.sh"
bench_in_xvfb "${BASH_SOURCE[0]}" "$@"
bench_app_home "$root"

export QV_BENCH_BOOK
QV_BENCH_BOOK="$(node "$here/gen_book.mjs" "$XDG_DATA_HOME/Quorvelant/books" "$bench_tmp/project")"
bench_app_drive "$root" "$app" "$here/bench_reader.mjs"
