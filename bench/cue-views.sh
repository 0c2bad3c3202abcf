#!/usr/bin/env bash
# Cue list benchmark: render and highlight of 5,000 cues in Chromium. $1: the build directory.
set -euo pipefail
cd "$(dirname "$0")/.."
exec bench/support/run-ts.sh bench/cue-views-bench.ts "${1:-build}"
