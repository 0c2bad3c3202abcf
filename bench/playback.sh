#!/usr/bin/env bash
# Seek-to-sound latency and chunk cache memory in the host's page (browser mode, Chromium).
# $1: the build directory.
set -euo pipefail
cd "$(dirname "$0")/.."
exec bench/support/run-ts.sh bench/playback-bench.ts "${1:-build}"
