#!/usr/bin/env bash
# A trivial command from the page against the transport's floor (a same-origin fetch of a 2-byte
# file from the same server), in Chromium against browser mode. $1: the build directory.
set -euo pipefail
cd "$(dirname "$0")/.."
export KVCUT_BIN="${KVCUT_BIN:-$PWD/${1:-build}/host/kestavo-cut}"
exec bench/support/run-ts.sh bench/bridge-bench.ts "${1:-build}"
