#!/usr/bin/env bash
# Listing a space with 500 works under 8 concurrent clients: p50, p99 and requests per second,
# on SQLite (the reference), on PostgreSQL with one instance and with two instances sharing the
# database (clients spread over both), side by side in one run.
# Usage: bench/cloud-list.sh BUILD_DIR [SECONDS]
set -euo pipefail
build=$(realpath "${1:-build}")
seconds=${2:-10}
work=$(mktemp -d /tmp/kvcloud-bench-XXXXXX)
pgdir="$work-pg"
servers=()
cleanup() {
  for s in "${servers[@]}"; do kill "$s" 2>/dev/null || true; done
  wait 2>/dev/null || true
  "$build/cloud/tests/cloud_pg_cluster" stop "$pgdir" 2>/dev/null || true
  rm -rf "$work" "$pgdir"
}
trap cleanup EXIT

# The test suites' private PostgreSQL (unix socket only, run as the postgres user under root).
"$build/cloud/tests/cloud_pg_cluster" start "$pgdir"
pg_uri() { echo "postgresql:///$1?host=$pgdir&user=kv"; }
for db in one two; do psql -q "$(pg_uri postgres)" -c "CREATE DATABASE $db"; done

# start NAME DATABASE: a service in its own data folder; sets `port`.
start() {
  mkdir -p "$work/$1"
  # The per-user request limit would otherwise throttle one user's eight clients.
  printf '{"requestsPerSecond": 1000000, "requestBurst": 1000000%s}' \
    "${2:+, \"database\": \"$2\", \"signingSecret\": \"bench secret of at least thirty-two chars\"}" \
    >"$work/$1/config.json"
  "$build/cloud/kestavo-cloud" --data "$work/$1" --listen 127.0.0.1:0 --quiet >"$work/$1.out" &
  servers+=($!)
  for _ in $(seq 100); do grep -q listening "$work/$1.out" && break; sleep 0.1; done
  port=$(sed -n 's/.*:\([0-9]*\)$/\1/p' "$work/$1.out")
}

# load LABEL DATA PORT...: prints "LABEL p50 p99 rps".
load() {
  local label=$1 data=$2
  shift 2
  local args=()
  for p in "$@"; do args+=(--port "$p"); done
  "$build/cloud/kestavo-cloud-list-load" "${args[@]}" --data "$data" --works 500 --clients 8 \
    --seconds "$seconds" | sed -n "s/^cloud list: p50 \([0-9.]*\) ms, p99 \([0-9.]*\) ms, \([0-9]*\) req\/s/$label \1 \2 \3/p"
}

start sqlite "" && sqlite_port=$port
start pg-one "$(pg_uri one)" && one_port=$port
start pg-two-a "$(pg_uri two)" && two_a=$port
start pg-two-b "$(pg_uri two)" && two_b=$port

{
  load sqlite "$work/sqlite" "$sqlite_port"
  load postgres-1 "$work/pg-one" "$one_port"
  load postgres-2 "$work/pg-two-a" "$two_a" "$two_b"
} | awk 'BEGIN { printf "%-12s %9s %9s %9s %9s\n", "store", "p50 ms", "p99 ms", "req/s", "vs sqlite" }
         NR == 1 { ref = $4 }
         { printf "%-12s %9.2f %9.2f %9d %8.2fx\n", $1, $2, $3, $4, $4 / ref }'
echo "cloud list: 500 works, 8 clients, ${seconds} s each; PostgreSQL is the tests' cluster (fsync off)"
