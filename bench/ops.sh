#!/usr/bin/env bash
# Editing-operation benchmarks (SRT reading and writing, cue operations). $1: the build directory.
exec "$(dirname "$0")/support/run-ts.sh" bench/ops-bench.ts "${1:-build}"
