#!/usr/bin/env bash
# Start to first paint and total memory (PSS of every process) of the
# application against a bare WebKitGTK window loading an empty page, measured
# alternately in one run on one virtual display. Prints the medians and the
# ratios (goals: first paint within 1.2 times, memory within 1.1 times).
#
#   bash bench/shell_startup/run.sh [runs]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
runs="${1:-7}"

# shellcheck source=../common.sh
source "$root/bench/common.sh"
bench_in_xvfb "${BASH_SOURCE[0]}" "$@"

build="${QV_BENCH_BUILD:-$root/build/bench}"
bench_build_app "$root" "$build" quorvelant bare_webview paint_probe

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data" XDG_CACHE_HOME="$tmp/cache"
mkdir -p "$HOME"
export NO_AT_BRIDGE=1

probe="$build/bench/shell_startup/paint_probe"
app_paint=() app_pss=() ref_paint=() ref_pss=()
# One warm-up of each, then alternate so both see the same conditions.
"$probe" Quorvelant 1 "$build/quorvelant" >/dev/null
"$probe" bare 1 "$build/bench/shell_startup/bare_webview" >/dev/null
for i in $(seq 1 "$runs"); do
  read -r a b < <("$probe" Quorvelant 4 "$build/quorvelant" | sed 's/first_paint_ms=//; s/pss_kib=//')
  app_paint+=("$a"); app_pss+=("$b")
  read -r a b < <("$probe" bare 4 "$build/bench/shell_startup/bare_webview" | sed 's/first_paint_ms=//; s/pss_kib=//')
  ref_paint+=("$a"); ref_pss+=("$b")
done

median() { printf '%s\n' "$@" | sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
ap="$(median "${app_paint[@]}")"; rp="$(median "${ref_paint[@]}")"
am="$(median "${app_pss[@]}")"; rm_="$(median "${ref_pss[@]}")"
echo "start to first paint: quorvelant ${ap} ms, bare web view ${rp} ms, ratio $(awk -v a="$ap" -v b="$rp" 'BEGIN {printf "%.2f", a/b}') (goal <= 1.2)"
echo "total PSS:            quorvelant $((am / 1024)) MiB, bare web view $((rm_ / 1024)) MiB, ratio $(awk -v a="$am" -v b="$rm_" 'BEGIN {printf "%.2f", a/b}') (goal <= 1.1)"
