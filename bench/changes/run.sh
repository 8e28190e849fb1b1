#!/usr/bin/env bash
# Change detection on a generated 50,000-file tree against
# `rg --files -0 | xargs -0 sha256sum` on the same tree (target: at most 1x),
# and the Git change radar on a repository with 500 changed files against
# `git status` and `git diff` run by hand (target: at most 1.5x).
# Usage: bench/changes/run.sh [build folder]   (default build/bench, Release)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
build="${1:-$repo/build/bench}"
files="${QV_BENCH_FILES:-50000}"

# shellcheck source=../common.sh
source "$repo/bench/common.sh"
bench_build "$repo" "$build" changes
bin="$build/bench/changes/bench_changes"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
python3 "$repo/bench/listing/gen_tree.py" "$work/tree" "$files" --content

sums="cd $work/tree && rg --files -0 | xargs -0 sha256sum >/dev/null"
"$bin" detect "$work/tree"
hyperfine --warmup 1 --runs 5 --export-json "$work/detect.json" -N "$bin detect $work/tree" >/dev/null
hyperfine --warmup 1 --runs 5 --export-json "$work/sums.json" "$sums" >/dev/null

# A repository of 2,000 files, 500 of them edited after the commit.
python3 "$repo/bench/listing/gen_tree.py" "$work/repo" 2000 --content
export GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1
git -C "$work/repo" init -q
git -C "$work/repo" add -A
git -C "$work/repo" -c user.name=b -c user.email=b@b commit -qm base
python3 - "$work/repo" <<'PY'
import os, sys
root = sys.argv[1]
paths = sorted(os.path.join(d, f) for d, _, fs in os.walk(root) if ".git" not in d for f in fs)
for p in paths[:500]:
    with open(p, "r+") as f:
        lines = f.readlines()
        lines.insert(len(lines) // 2, "changed line\n")
        f.seek(0)
        f.writelines(lines)
PY
byhand="git -C $work/repo status >/dev/null && git -C $work/repo diff >/dev/null"
"$bin" radar "$work/repo"
hyperfine --warmup 1 --runs 10 --export-json "$work/radar.json" -N "$bin radar $work/repo" >/dev/null
hyperfine --warmup 1 --runs 10 --export-json "$work/git.json" "$byhand" >/dev/null

python3 - "$work" <<'PY'
import json, os, sys
def median(name):
    return json.load(open(os.path.join(sys.argv[1], name)))["results"][0]["median"]
d, s, r, g = median("detect.json"), median("sums.json"), median("radar.json"), median("git.json")
print(f"detection: {d*1000:.0f} ms, rg + sha256sum: {s*1000:.0f} ms, ratio {d/s:.2f} (target <= 1)")
print(f"radar: {r*1000:.0f} ms, git status + git diff: {g*1000:.0f} ms, ratio {r/g:.2f} (target <= 1.5)")
PY
