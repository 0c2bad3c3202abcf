#!/usr/bin/env bash
# Library benchmark: the home page with 1,000 drafts, in Chromium against browser mode.
# $1: the build directory (its host binary is the one measured); $2: another build to compare, optional.
set -euo pipefail
cd "$(dirname "$0")/.."
export KVCUT_BIN="${KVCUT_BIN:-$PWD/${1:-build}/host/kestavo-cut}"
other="${2:-}"
[[ -z "$other" || "$other" = /* ]] || other="$PWD/$other"
export KVCUT_BIN_B="${other:+$other/host/kestavo-cut}"
exec bench/support/run-ts.sh bench/library-bench.ts "${1:-build}"
