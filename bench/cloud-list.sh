#!/usr/bin/env bash
# Listing a space with 500 works under 8 concurrent clients: p50, p99 and requests per second.
# Usage: bench/cloud-list.sh BUILD_DIR
set -euo pipefail
build=$(realpath "${1:-build}")
work=$(mktemp -d /tmp/kvcloud-bench-XXXXXX)
server=""
cleanup() { [ -n "$server" ] && kill "$server" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

mkdir -p "$work/data"
# The per-user request limit would otherwise throttle one user's eight clients.
echo '{"requestsPerSecond": 1000000, "requestBurst": 1000000}' >"$work/data/config.json"
"$build/cloud/kestavo-cloud" --data "$work/data" --listen 127.0.0.1:0 --quiet >"$work/out" &
server=$!
for _ in $(seq 50); do grep -q listening "$work/out" && break; sleep 0.1; done
port=$(sed -n 's/.*:\([0-9]*\)$/\1/p' "$work/out")
"$build/cloud/kestavo-cloud-list-load" --port "$port" --data "$work/data" --works 500 --clients 8 --seconds 10
