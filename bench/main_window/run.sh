#!/usr/bin/env bash
# The main window's longest tasks by the routes users take, in the real
# application: opening a 20,000-file project (from the home page's recent
# projects, through the scan to the workbench), a large book's workspace
# drawing, a 20,000-line file shown in the workspace's code tab, and typing a
# search in the knowledge dialog; also the search's rows against `rg -i -F`
# over the book's index files, and whether "No results" showed before them.
# Prints per stage the longest gap between the window's frames (a task of
# 200 ms or more shows as a gap of as much; goal: under 200 ms) and the
# stage's times (medians of the rounds; each round is a new session).
#
#   bash bench/main_window/run.sh [rounds]   (builds the application first, unless QV_APP names one)
#   QV_BENCH_WORKSPACE_ONLY=1 … times only the workspace, with its count of frames of 50 ms or more
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
export QV_BENCH_RUNS="${1:-3}"
if [ -z "${QV_APP:-}" ] && [ -z "${QV_BENCH_IN_XVFB:-}" ]; then bash "$root/scripts/build-app.sh" >/dev/null; fi
app="${QV_APP:-$root/build/app/quorvelant}"
invoke="${QV_INVOKE:-$(dirname "$app")/tools/qv-invoke}"

# shellcheck source=../common.sh
source "$root/bench/common.sh"
bench_in_xvfb "${BASH_SOURCE[0]}" "$@"
bench_app_home "$root"

# The project opened from the home page, and the book with its own project
# (the knowledge benchmark's: 300 chapters, 8,000 facts, 40,000 symbols).
export QV_BENCH_PROJECT="$bench_tmp/big" QV_BENCH_BOOK="$XDG_DATA_HOME/Quorvelant/books/bench-group/bench-knowledge"
export QV_BENCH_BOOK_PROJECT="$bench_tmp/project" QV_BENCH_REPO="$root"
python3 "$root/bench/listing/gen_tree.py" "$QV_BENCH_PROJECT" 20000 --content
python3 "$root/bench/knowledge/gen_book.py" "$QV_BENCH_BOOK" "$QV_BENCH_BOOK_PROJECT"
node "$here/gen.mjs" "$QV_BENCH_BOOK" "$QV_BENCH_BOOK_PROJECT"
"$invoke" rebuild_knowledge_index_command \
  "{\"bookPath\":\"$QV_BENCH_BOOK\",\"sourcePath\":\"$QV_BENCH_BOOK_PROJECT\"}" >/dev/null

bench_app_drive "$root" "$app" "$here/bench_main_window.mjs"
