#!/usr/bin/env bash
# Editor store benchmarks (commit on a large draft, history memory). $1: the build directory.
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-build}/bench"
mkdir -p "$out"
npx esbuild bench/editor-bench.ts --bundle --platform=node --format=esm --packages=external \
  --log-level=warning --outfile="$out/editor-bench.mjs"
node --expose-gc "$out/editor-bench.mjs"
