#!/usr/bin/env bash
# Materials benchmark: a 1-hour MP3 dropped on the editor until its waveform file is written,
# against bare FFmpeg decoding the same file. $1: the build directory.
set -euo pipefail
cd "$(dirname "$0")/.."
export KVCUT_BIN="${KVCUT_BIN:-$PWD/${1:-build}/host/kestavo-cut}"
exec bench/support/run-ts.sh bench/materials-bench.ts "${1:-build}"
