#!/usr/bin/env bash
# Download and upload of 1 GiB over loopback: the host's http_get_file and http_put_file against
# curl doing the same against the same server, and the host's memory growth over a 1 KiB transfer.
# Targets: throughput at least 0.8 of curl's (B/A wall at least 0.8), growth under 20 MB.
set -euo pipefail
build=${1:-build}
app=$(realpath "$build/host/kestavo-cut")
server=$(realpath "$build/bench/transfer-bench-server")
work=$(mktemp -d /tmp/kvbench-transfer-XXXXXX)
pid=
trap '[ -n "$pid" ] && kill "$pid"; rm -rf "$work"' EXIT

head -c 1073741824 /dev/urandom >"$work/big.bin"
head -c 1024 /dev/urandom >"$work/small.bin"
coproc SERVER { exec "$server" "$work/big.bin"; }
pid=$SERVER_PID
read -r port <&"${SERVER[0]}"
base=http://127.0.0.1:$port

get() { echo "{\"id\":\"bench\",\"url\":\"$base/file\",\"out\":\"$work/$1\"}"; }
put() { echo "{\"id\":\"bench\",\"url\":\"$base/sink\",\"headers\":{},\"path\":\"$work/$1\"}"; }

# Median of one farm-bench row ("A wall s", "A peak MiB", ...).
median() { awk -v row="$1" 'index($0, row) == 1 { print $(NF - 1) }' "$2"; }

bench() {  # name, output file, then farm-bench arguments
  local name=$1 out=$2
  shift 2
  echo "== $name"
  farm-bench "$@" | tee "$out"
}

bench "download 1 GiB: host (A) vs curl (B)" "$work/dl.txt" -n 5 --timeout 600 \
  --vs "curl -sS -o $work/curl.bin $base/file" -- "$app" --call http_get_file "$(get host.bin)"
cmp -s "$work/big.bin" "$work/host.bin" || { echo "download differs from the source" >&2; exit 1; }
rm -f "$work/curl.bin" "$work/host.bin"

bench "upload 1 GiB: host (A) vs curl (B)" "$work/up.txt" -n 5 --timeout 600 \
  --vs "curl -sS -T $work/big.bin -H Expect: -o /dev/null $base/sink" \
  -- "$app" --call http_put_file "$(put big.bin)"

# The same process moving 1 KiB: what the transfer itself adds on top is the growth.
bench "upload 1 KiB: host" "$work/small.txt" -n 5 -- "$app" --call http_put_file "$(put small.bin)"

awk -v dl="$(median 'A/B wall' "$work/dl.txt")" -v up="$(median 'A/B wall' "$work/up.txt")" \
  -v pdl="$(median 'A peak MiB' "$work/dl.txt")" -v pup="$(median 'A peak MiB' "$work/up.txt")" \
  -v p0="$(median 'A peak MiB' "$work/small.txt")" 'BEGIN {
    printf "throughput vs curl (B wall / A wall, target >= 0.8): download %.2f, upload %.2f\n", 1 / dl, 1 / up
    printf "memory growth over a 1 KiB transfer (target < 20 MB): download %.1f MiB, upload %.1f MiB\n", pdl - p0, pup - p0
  }'
