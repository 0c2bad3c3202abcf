#!/usr/bin/env bash
# Timeline benchmark: full redraws of a large draft in Chromium. $1: the build directory.
set -euo pipefail
cd "$(dirname "$0")/.."
exec bench/support/run-ts.sh bench/timeline-bench.ts "${1:-build}"
