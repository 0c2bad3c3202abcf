#!/usr/bin/env bash
# The page's loopback origin under a crowd of slow local connections: a normal client's command
# latency (p50, p99) with 0 and with 200 connections trickling an unfinished request head, and the
# ratio between the two (target: p99 ratio under 2). $1: the build directory.
KV_BUILD="${1:-build}" exec "$(dirname "$0")/support/run-ts.sh" bench/loopback-load-bench.ts "${1:-build}"
