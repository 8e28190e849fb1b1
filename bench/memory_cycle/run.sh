#!/usr/bin/env bash
# Memory as readers are opened and closed one after another: the total PSS
# of the application's processes (and of the host process alone) at rest on
# the home shelf, after one reader opened from a book's workspace and closed,
# after ten, and after 30 s more with no reader open. Goals: after ten within
# 10 % of the figure after one; no growth while idle.
#
#   bash bench/memory_cycle/run.sh [runs]   (builds the application first, unless QV_APP names one)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
export QV_BENCH_RUNS="${1:-1}"
if [ -z "${QV_APP:-}" ] && [ -z "${QV_BENCH_IN_XVFB:-}" ]; then bash "$root/scripts/build-app.sh" >/dev/null; fi
app="${QV_APP:-$root/build/app/quorvelant}"

# shellcheck source=../common.sh
source "$root/bench/common.sh"
bench_in_xvfb "${BASH_SOURCE[0]}" "$@"
bench_app_home "$root"

# The reader benchmark's books: two 25-chapter, 2 MB books with diagrams and fact links.
node "$root/bench/reader/gen_book.mjs" "$XDG_DATA_HOME/Quorvelant/books" "$bench_tmp/project" >/dev/null
bench_app_drive "$root" "$app" "$here/bench_memory_cycle.mjs"
