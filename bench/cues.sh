#!/usr/bin/env bash
# Cue field benchmark in the editor page (browser mode, Chromium). $1: the build directory.
set -euo pipefail
cd "$(dirname "$0")/.."
exec bench/support/run-ts.sh bench/cues-bench.ts "${1:-build}"
