#!/usr/bin/env bash
# 1 GiB up and down through S3 pre-signed addresses handed out by kestavo-cloud, the way the
# application moves media: the host's http_put_file / http_get_file against curl sending the same
# requests (same address, same headers) to the same S3-compatible server in the same run.
# Prints the throughput ratios (curl wall / host wall, target >= 0.9).
# Usage: bench/cloud-s3.sh BUILD_DIR [SIZE_MB]   (HOST_APP=path overrides BUILD_DIR/host/kestavo-cut)
set -euo pipefail
build=$(realpath "${1:-build}")
size_mb=${2:-1024}
root=$(realpath "$(dirname "$0")/..")
source "$root/bench/support/cloud-session.bash"
app=$(realpath "${HOST_APP:-$build/host/kestavo-cut}")
work=$(mktemp -d /tmp/kvcloud-s3bench-XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

wait_for() { for _ in $(seq 200); do [ -s "$1" ] && grep -q "$2" "$1" && return; sleep 0.1; done; echo "no $2 in $1" >&2; exit 1; }
median() { awk -v row="$1" 'index($0, row) == 1 { print $(NF - 1) }' "$2"; }

head -c "${size_mb}M" /dev/urandom >"$work/blob.wav"
md5=$(md5sum "$work/blob.wav" | cut -d' ' -f1)
bytes=$(stat -c %s "$work/blob.wav")

# The S3 server; it stops when its standard input (this script's fifo) closes.
mkfifo "$work/hold"
node "$root/cloud/tests/s3/emulator.mjs" "$work/s3" media <"$work/hold" >"$work/s3.out" &
pids+=($!)
exec 9>"$work/hold"
wait_for "$work/s3.out" PORT
s3="http://127.0.0.1:$(awk '{print $2}' "$work/s3.out")"

mkdir -p "$work/data"
cat >"$work/data/config.json" <<JSON
{"objectStore": {"type": "s3", "endpoint": "$s3", "region": "us-east-1", "bucket": "media",
                 "accessKey": "S3RVER", "secretKey": "S3RVER", "pathStyle": true}}
JSON
"$build/cloud/kestavo-cloud" --data "$work/data" --listen 127.0.0.1:0 --quiet >"$work/out" &
pids+=($!)
wait_for "$work/out" listening
api="$(sed -n 's/^listening on //p' "$work/out")/api/cut"
cloud_plan "$api" "$work/data" "$md5" "$bytes"
put_url=$(echo "$plan" | json_get '["files"][0]["url"]')
put_headers=$(echo "$plan" | python3 -c 'import json,sys; print(json.dumps(json.load(sys.stdin)["files"][0]["headers"]))')
curl_headers=$(echo "$plan" | python3 -c '
import json, sys
for k, v in json.load(sys.stdin)["files"][0]["headers"].items(): print(f"-H {k}:{v}", end=" ")')
case "$put_url" in "$s3"/*) ;; *) echo "the upload address is not the S3 server's: $put_url" >&2; exit 1 ;; esac

echo "== upload ${size_mb} MiB: host http_put_file (A) vs curl (B), same pre-signed address"
# Both answer 200 for a stored object (S3 replaces it): every run sends every byte.
farm-bench -n 5 --timeout 1800 \
  --vs "curl -sSf -T $work/blob.wav $curl_headers -H Expect: -o /dev/null $put_url" \
  -- "$app" --call http_put_file "{\"id\":\"up\",\"url\":\"$put_url\",\"headers\":$put_headers,\"path\":\"$work/blob.wav\"}" |
  tee "$work/up.txt"
"$app" --call http_put_file "{\"id\":\"up\",\"url\":\"$put_url\",\"headers\":$put_headers,\"path\":\"$work/blob.wav\"}" 2>/dev/null |
  grep -q "\"status\":200" || { echo "the host's upload was not accepted" >&2; exit 1; }

curl -sf -XPOST "$api/spaces/$sid/works/$wid/versions" "${auth[@]}" \
  -d "{\"baseVersion\":0,\"draft\":{},\"media\":[\"$md5.wav\"]}" >/dev/null
get_url=$(curl -sf "$api/spaces/$sid/works/$wid/download" "${auth[@]}" | json_get '["media"][0]["url"]')

echo "== download ${size_mb} MiB: host http_get_file (A) vs curl (B), same pre-signed address"
farm-bench -n 5 --timeout 1800 --vs "curl -sSf -o $work/curl.bin $get_url" \
  -- sh -c "rm -f $work/host.bin $work/host.bin.part; exec $app --call http_get_file '{\"id\":\"down\",\"url\":\"$get_url\",\"out\":\"$work/host.bin\"}'" |
  tee "$work/down.txt"
[ "$(md5sum "$work/host.bin" | cut -d' ' -f1)" = "$md5" ] || { echo "the host's download differs" >&2; exit 1; }
[ "$(md5sum "$work/curl.bin" | cut -d' ' -f1)" = "$md5" ] || { echo "curl's download differs" >&2; exit 1; }

awk -v up="$(median 'A/B wall' "$work/up.txt")" -v down="$(median 'A/B wall' "$work/down.txt")" 'BEGIN {
  printf "cloud s3: throughput vs curl (B wall / A wall, target >= 0.9): upload %.2f, download %.2f\n", 1 / up, 1 / down
}'
