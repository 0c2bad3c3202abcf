#!/usr/bin/env bash
# Cover benchmark: rendering and writing a 1080p frame cover in the host's page (browser mode,
# Chromium). $1: the build directory.
set -euo pipefail
cd "$(dirname "$0")/.."
exec bench/support/run-ts.sh bench/cover-bench.ts "${1:-build}"
