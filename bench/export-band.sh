#!/usr/bin/env bash
# Band pictures alone (600 and 5,000 distinct texts), phases timed apart, in Chromium against
# browser mode. $1: the build directory. COUNTS=600,5000 by default; VARIANTS=ours,single,platform
# (our encoder with batched writes, the same one write a picture, the platform's encoder).
set -euo pipefail
cd "$(dirname "$0")/.."
export KVCUT_BIN="${KVCUT_BIN:-$PWD/${1:-build}/host/kestavo-cut}"
exec bench/support/run-ts.sh bench/export-band-bench.ts "${1:-build}"
