#!/usr/bin/env bash
# Draft model and text renderer benchmarks. $1: the build directory (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-build}/bench"
mkdir -p "$out"
npx esbuild bench/model-bench.ts --bundle --platform=node --format=esm --packages=external \
  --log-level=warning --outfile="$out/model-bench.mjs"
node "$out/model-bench.mjs"
