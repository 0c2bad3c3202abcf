#!/usr/bin/env bash
# Editing-operation benchmarks (SRT reading and writing, cue operations). $1: the build directory.
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-build}/bench"
mkdir -p "$out"
npx esbuild bench/ops-bench.ts --bundle --platform=node --format=esm --packages=external \
  --log-level=warning --outfile="$out/ops-bench.mjs"
node "$out/ops-bench.mjs"
