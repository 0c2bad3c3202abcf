#!/usr/bin/env bash
# 1 GB through the object store (PUT to a pre-signed address, then GET) against curl to and from
# a plain file server on the same machine. Prints the throughput ratios (ours / reference,
# target >= 0.8) and the service's memory growth (target < 30 MB). Uploads run RUNS times (default
# 5), ours and the reference in turn, each pair's ratio printed, so a steady figure shows as such
# on a shared machine. Both downloads are served from the page cache.
# Usage: [RUNS=N] bench/cloud-transfer.sh BUILD_DIR [SIZE_MB]
set -euo pipefail
build=$(realpath "${1:-build}")
size_mb=${2:-1024}
runs=${RUNS:-5}
source "$(dirname "$0")/support/cloud-session.bash"
work=$(mktemp -d /tmp/kvcloud-transfer-XXXXXX)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

wait_for_port() { for _ in $(seq 100); do [ -s "$1" ] && grep -q "$2" "$1" && return; sleep 0.1; done; exit 1; }
seconds() { python3 -c "import sys; print(float(sys.argv[2]) - float(sys.argv[1]))" "$1" "$2"; }
now() { date +%s.%N; }
kb() { awk -v k="$2" '$1 == k":" {print $2}' "/proc/$1/status"; }
# CPU seconds (user + system) the process has used so far: on a busy machine, a steadier figure
# than the wall time.
cpu() { awk -v hz="$(getconf CLK_TCK)" '{print ($14 + $15) / hz}' "/proc/$1/stat"; }
# Reads a file once: both downloads are served from the page cache, whichever way the upload
# wrote the file (the service writes around the cache, the reference through it). Dropping both
# from the cache instead gave figures that said more about this machine's virtual disk.
warm() { cat "$1" >/dev/null; }

head -c "${size_mb}M" /dev/urandom >"$work/blob.wav"
md5=$(md5sum "$work/blob.wav" | cut -d' ' -f1)
bytes=$(stat -c %s "$work/blob.wav")

# --- kestavo-cloud ---------------------------------------------------------------------------
mkdir -p "$work/data"
"$build/cloud/kestavo-cloud" --data "$work/data" --listen 127.0.0.1:0 --quiet >"$work/out" &
pids+=($!)
server=$!
wait_for_port "$work/out" listening
origin=$(sed -n 's/^listening on //p' "$work/out")
api="$origin/api/cut"
cloud_plan "$api" "$work/data" "$md5" "$bytes"
put_url=$(echo "$plan" | json_get '["files"][0]["url"]')
content_md5=$(echo "$plan" | json_get '["files"][0]["headers"]["Content-MD5"]')
rss_before=$(kb "$server" VmRSS)

# --- reference: a plain file server ------------------------------------------------------------
mkdir -p "$work/ref"
cat >"$work/ref.py" <<'PY'
import http.server, os, sys, shutil
class Handler(http.server.SimpleHTTPRequestHandler):
    def do_PUT(self):
        left = int(self.headers["Content-Length"])
        with open(self.translate_path(self.path), "wb") as f:
            while left > 0:
                chunk = self.rfile.read(min(left, 1 << 20))
                if not chunk: break
                f.write(chunk); left -= len(chunk)
            f.flush(); os.fsync(f.fileno())
        self.send_response(200); self.send_header("Content-Length", "0"); self.end_headers()
    def log_message(self, *args): pass
os.chdir(sys.argv[1])
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print("port", server.server_address[1], flush=True)
server.serve_forever()
PY
python3 "$work/ref.py" "$work/ref" >"$work/ref.out" &
pids+=($!)
wait_for_port "$work/ref.out" port
ref="http://127.0.0.1:$(awk '{print $2}' "$work/ref.out")"
[ -n "${PERF_OUT:-}" ] && { perf record -g -p "$server" -o "$PERF_OUT" &>/dev/null & pids+=($!); sleep 0.5; }
ups=()
cpu_before=$(cpu "$server")
# Seconds of one upload to the service, and of one to the reference.
up_ours() {
  local t0 t1 status
  t0=$(now)
  status=$(curl -s -o /dev/null -w '%{http_code}' -T "$work/blob.wav" -H "Content-MD5: $content_md5" "$put_url")
  t1=$(now)
  [ "$status" = 200 ] || { echo "upload failed: $status" >&2; exit 1; }
  seconds "$t0" "$t1"
}
up_ref() {
  local t0 t1
  t0=$(now)
  curl -sf -o /dev/null -T "$work/blob.wav" "$ref/blob.wav"
  t1=$(now)
  seconds "$t0" "$t1"
}
for run in $(seq "$runs"); do
  # Which goes first alternates: the second of a pair finds the disk still writing the first.
  if [ $((run % 2)) = 1 ]; then ours=$(up_ours); theirs=$(up_ref); else theirs=$(up_ref); ours=$(up_ours); fi
  ups+=("$ours $theirs")
  echo "cloud transfer: upload run $run: ratio $(python3 -c "import sys; print(f'{float(sys.argv[2])/float(sys.argv[1]):.2f}')" "$ours" "$theirs")"
  # the next run uploads the same object again
  [ "$run" = "$runs" ] || rm -f "$work/data/objects/$wid/$md5.wav"
done
cpu_after=$(cpu "$server")
curl -sf -XPOST "$api/spaces/$sid/works/$wid/versions" "${auth[@]}" \
  -d "{\"baseVersion\":0,\"draft\":{},\"media\":[\"$md5.wav\"]}" >/dev/null
get_url=$(curl -sf "$api/spaces/$sid/works/$wid/download" "${auth[@]}" | json_get '["media"][0]["url"]')
warm "$work/data/objects/$wid/$md5.wav"
t2=$(now)
curl -sf -o "$work/down.wav" "$get_url"
t3=$(now)
rss_peak=$(kb "$server" VmHWM)
[ "$(md5sum "$work/down.wav" | cut -d' ' -f1)" = "$md5" ] || { echo "download corrupted"; exit 1; }
rm -f "$work/down.wav" "$work/data/objects/$wid/$md5.wav"

warm "$work/ref/blob.wav"
t5=$(now)
curl -sf -o "$work/down.wav" "$ref/blob.wav"
t6=$(now)

python3 - "$bytes" "$(seconds "$t2" "$t3")" "$(seconds "$t5" "$t6")" "$rss_before" "$rss_peak" "$(seconds "$cpu_before" "$cpu_after")" "${ups[@]}" <<'PY'
import statistics, sys
size, down, ref_down, rss0, rss1, cpu = map(float, sys.argv[1:7])
pairs = [tuple(map(float, p.split())) for p in sys.argv[7:]]
ratios = sorted(r / u for u, r in pairs)
up = statistics.median(u for u, _ in pairs)
ref_up = statistics.median(r for _, r in pairs)
mb = size / 1e6
print(f"cloud transfer: {size/2**30:.2f} GiB")
print(f"cloud transfer: upload   {mb/up:7.0f} MB/s, reference {mb/ref_up:7.0f} MB/s, "
      f"ratio median {statistics.median(ratios):.2f}, min {ratios[0]:.2f}, max {ratios[-1]:.2f} over {len(pairs)} runs")
print(f"cloud transfer: service CPU per upload {cpu / len(pairs):.2f} s ({mb * len(pairs) / cpu:.0f} MB per CPU second)")
print(f"cloud transfer: download {mb/down:7.0f} MB/s, reference {mb/ref_down:7.0f} MB/s, ratio {ref_down/down:.2f}")
print(f"cloud transfer: memory growth {(rss1 - rss0)/1024:.1f} MB (peak RSS {rss1/1024:.1f} MB)")
PY
