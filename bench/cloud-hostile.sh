#!/usr/bin/env bash
# The cloud service under hostile clients. Prints the latency (p50, p99) of a normal client with
# no hostile connections (the reference) and with 200 connections trickling their heads a byte
# at a time (from four loopback addresses, so every one stays open), with the ratios; then the
# service's peak memory growth under 8 concurrent 60 MB bodies to POST /sms (target < 50 MB).
# Usage: bench/cloud-hostile.sh BUILD_DIR
set -euo pipefail
build=$(realpath "${1:-build}")
work=$(mktemp -d /tmp/kvcloud-hostile-XXXXXX)
server=""
cleanup() { [ -n "$server" ] && kill "$server" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

mkdir -p "$work/data"
echo '{"requestsPerSecond": 1000000, "requestBurst": 1000000}' >"$work/data/config.json"
"$build/cloud/kestavo-cloud" --data "$work/data" --listen 127.0.0.1:0 --quiet >"$work/out" &
server=$!
for _ in $(seq 50); do grep -q listening "$work/out" && break; sleep 0.1; done
port=$(sed -n 's/.*:\([0-9]*\)$/\1/p' "$work/out")
api="http://127.0.0.1:$port/api/cut"
curl -sf -XPOST "$api/sms" -d '{"phone":"13000000001","captcha":"bench"}' >/dev/null
code=$(awk '{print $2}' "$work/data/sms-codes.txt" | tail -1)
token=$(curl -sf -XPOST "$api/sms-login" -d "{\"phone\":\"13000000001\",\"code\":\"$code\"}" |
  python3 -c 'import json,sys; print(json.load(sys.stdin)["token"])')
curl -sf -XPUT "$api/me" -H "Authorization: Bearer $token" -d '{"nickname":"压测"}' >/dev/null

python3 - "$port" "$token" "$server" <<'PY'
import socket, sys, threading, time
port, token, pid = int(sys.argv[1]), sys.argv[2], sys.argv[3]
request = ("GET /api/cut/me HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer %s\r\n"
           "Connection: close\r\n\r\n" % token).encode()

def one():
    t = time.perf_counter()
    s = socket.create_connection(("127.0.0.1", port), timeout=60)
    s.sendall(request)
    answer = b""
    while chunk := s.recv(65536):
        answer += chunk
    s.close()
    assert answer.startswith(b"HTTP/1.1 200"), answer[:80]
    return (time.perf_counter() - t) * 1000

def percentiles(n=400):
    for _ in range(20): one()
    xs = sorted(one() for _ in range(n))
    return xs[len(xs) // 2], xs[int(len(xs) * 0.99)]

def hwm_kb():
    for line in open("/proc/%s/status" % pid):
        if line.startswith("VmHWM:"): return int(line.split()[1])

p50a, p99a = percentiles()
stop = threading.Event()
slow = []
for a in range(2, 6):
    for _ in range(50):
        s = socket.socket(); s.bind(("127.0.0.%d" % a, 0)); s.connect(("127.0.0.1", port))
        slow.append(s)
def trickle():
    head = b"GET /api/cut/me HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + b"x" * 10000
    i = 0
    while not stop.is_set():
        for s in slow:
            try: s.send(head[i:i + 1])
            except OSError: pass
        i += 1; time.sleep(1)
threading.Thread(target=trickle, daemon=True).start()
time.sleep(0.5)
p50b, p99b = percentiles()
still_open = sum(1 for s in slow if s.fileno() >= 0)
stop.set()
for s in slow: s.close()
print("normal client, no hostile connections:  p50 %.2f ms  p99 %.2f ms" % (p50a, p99a))
print("normal client, 200 slow heads open:     p50 %.2f ms  p99 %.2f ms" % (p50b, p99b))
print("ratio (hostile / reference):            p50 %.2f  p99 %.2f" % (p50b / p50a, p99b / p99a))

size = 60 << 20
before = hwm_kb()
def huge():
    s = socket.create_connection(("127.0.0.1", port), timeout=30)
    try:
        s.sendall(b"POST /api/cut/sms HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json"
                  b"\r\nContent-Length: %d\r\n\r\n" % size)
        piece = b'{"phone": "' + b"1" * 65536
        sent = 0
        while sent < size:
            s.sendall(piece); sent += len(piece)
    except OSError:
        pass
    s.close()
threads = [threading.Thread(target=huge) for _ in range(8)]
for t in threads: t.start()
for t in threads: t.join()
after = hwm_kb()
print("peak RSS under 8 concurrent 60 MB bodies: %.1f MB -> %.1f MB (growth %.1f MB, target < 50)"
      % (before / 1024, after / 1024, (after - before) / 1024))
PY
