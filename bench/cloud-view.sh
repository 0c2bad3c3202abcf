#!/usr/bin/env bash
# Cloud view benchmark: 20 spaces, 500 works in the current one, in Chromium against browser mode
# and a real kestavo-cloud; compared with the bare GET requests the view needs, sent with curl.
# $1: the build directory (its host and cloud binaries are the ones measured).
set -euo pipefail
cd "$(dirname "$0")/.."
export KVCUT_BIN="${KVCUT_BIN:-$PWD/${1:-build}/host/kestavo-cut}"
export KVCLOUD_BIN="${KVCLOUD_BIN:-$PWD/${1:-build}/cloud/kestavo-cloud}"
exec bench/support/run-ts.sh bench/cloud-view-bench.ts "${1:-build}"
