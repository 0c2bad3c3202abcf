#!/usr/bin/env bash
# Library benchmark: the home page with 1,000 drafts, in Chromium against browser mode.
# $1: the build directory (its host binary is the one measured).
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-build}/bench"
mkdir -p "$out"
npx esbuild bench/library-bench.ts --bundle --platform=node --format=esm --packages=external \
  --log-level=warning --outfile="$out/library-bench.mjs"
KVCUT_BIN="${KVCUT_BIN:-$PWD/${1:-build}/host/kestavo-cut}" node "$out/library-bench.mjs"
