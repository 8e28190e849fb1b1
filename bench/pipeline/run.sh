#!/usr/bin/env bash
# Writes a 25-chapter book in the real application with a zero-delay scripted
# model peer and reports, per chapter, the time spent outside the model calls
# (slicing, fact validation, saving with its index rebuild request, state and
# reload), the ratio of chapter 25's to chapter 1's, and the whole run's total.
#   bash bench/pipeline/run.sh     (builds the application first, unless QV_APP names one)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
if [ -z "${QV_APP:-}" ]; then bash "$root/scripts/build-app.sh" >/dev/null; fi
exec bash "$root/tests/e2e/run.sh" "$here/pipeline.bench.mjs"
