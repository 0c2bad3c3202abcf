#!/usr/bin/env bash
# Export benchmark: 60 s of 720p with 1,000 cues (600 distinct texts), an image and a recording,
# through the dialog in Chromium against browser mode, against the same FFmpeg command run alone.
# $1: the build directory (its host binary is the one measured). To pair two builds, KVCUT_BIN names
# another host binary and KVCUT_UI_DIR another page folder. PROFILE=1 prints the page's CPU profile.
set -euo pipefail
cd "$(dirname "$0")/.."
export KVCUT_BIN="${KVCUT_BIN:-$PWD/${1:-build}/host/kestavo-cut}"
exec bench/support/run-ts.sh bench/export-bench.ts "${1:-build}"
