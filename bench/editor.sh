#!/usr/bin/env bash
# Editor store benchmarks (commit on a large draft, history memory). $1: the build directory.
KV_NODE_FLAGS=--expose-gc exec "$(dirname "$0")/support/run-ts.sh" bench/editor-bench.ts "${1:-build}"
