#!/usr/bin/env bash
# Inspector benchmark: one "字号" slider step on a 5,000-cue draft in Chromium. $1: the build directory.
set -euo pipefail
cd "$(dirname "$0")/.."
exec bench/support/run-ts.sh bench/inspector-bench.ts "${1:-build}"
