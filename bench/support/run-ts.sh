#!/usr/bin/env bash
# Bundles one TypeScript benchmark for node and runs it. $1: the script, $2: the build directory.
set -euo pipefail
cd "$(dirname "$0")/../.."
out="${2:-build}/bench"
mkdir -p "$out"
name=$(basename "$1" .ts)
npx esbuild "$1" --bundle --platform=node --format=esm --packages=external \
  --log-level=warning --outfile="$out/$name.mjs"
node ${KV_NODE_FLAGS:-} "$out/$name.mjs"
