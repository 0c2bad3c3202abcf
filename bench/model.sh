#!/usr/bin/env bash
# Draft model and text renderer benchmarks. $1: the build directory (default build).
exec "$(dirname "$0")/support/run-ts.sh" bench/model-bench.ts "${1:-build}"
