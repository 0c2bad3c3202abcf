#!/usr/bin/env bash
# Big binary answers against the fastest way the engine can hand the page the same bytes: read_file
# of 10 MB and a 10.5 s decode_pcm chunk (48 kHz stereo float, about 4 MB) as the page calls them,
# next to every candidate route (the loopback origin's static file, the loopback command),
# alternated in one run, in the real window (WebKitGTK under Xvfb) and in Chromium against browser
# mode. A URI scheme of the window's own was measured too and handed 10 MB over slower than the
# loopback (201 against 128 ms); it went when the web view moved into a module of its own, and the
# page's scheme rows stay empty. Also the trivial command against a same-origin 2-byte fetch.
#   bench/binary-answers.sh [build folder] [rounds, default 15] [window|chromium|both (default)]
set -uo pipefail
here=$(cd "$(dirname "$0")/../e2e/window" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
rounds=${2:-15}
which=${3:-both}
source "$here/lib.sh"

work=$(mktemp -d /tmp/kvbench-binary-XXXXXX)
trap 'kv_stop_window; kv_stop_display; rm -rf "$work"' EXIT
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"

start=3.25 duration=10.5
head -c $((10 * 1024 * 1024)) /dev/urandom >"$work/big.bin"
printf ok >"$work/two.txt"
ffmpeg -loglevel error -y -f lavfi -i "sine=f=440:d=20:r=48000" -f lavfi -i "sine=f=660:d=20:r=48000" \
  -filter_complex amerge -c:a aac -b:a 160k "$work/media.m4a"
# decode_pcm's own FFmpeg arguments (host/core/decode_pcm.cpp).
decode_args=(-v error -ss "$start" -t "$duration" -i "$work/media.m4a" -vn -ac 2 -ar 48000 -f f32le -)
decode() { ffmpeg "${decode_args[@]}"; }
decode >"$work/pcm.f32"
echo "decode_pcm chunk: $(stat -c %s "$work/pcm.f32") bytes"

# The decode alone (FFmpeg into a pipe, as the command runs it), for the share of decode_pcm that no
# route can save. The page triggers it through this helper in the same rounds as its own calls, so
# both see the same load; the shell's median of 15 between the runs is printed for comparison.
node "$root/bench/support/bare-decode-server.mjs" "$work/bare.port" "${decode_args[@]}" &
bare_server=$!
trap 'kill "$bare_server" 2>/dev/null; kv_stop_window; kv_stop_display; rm -rf "$work"' EXIT
for _ in $(seq 100); do [ -s "$work/bare.port" ] && break; sleep 0.05; done
bare_url="http://127.0.0.1:$(cat "$work/bare.port")/"
bare_decode_ms() {
  local t0 t1 all=()
  for _ in $(seq 15); do
    t0=$(date +%s%N); decode | cat >/dev/null; t1=$(date +%s%N)
    all+=($(((t1 - t0) / 1000)))
  done
  printf '%s\n' "${all[@]}" | sort -n | awk '{a[NR]=$1} END {printf "%.3f", a[int((NR+1)/2)] / 1000}'
}

mkdir -p "$work/page"
(cd "$root" && npx esbuild bench/support/binary-answers-page.ts --bundle --format=esm --target=es2022 \
  --log-level=warning --outfile="$work/page/harness.js") || exit 1
echo '<!doctype html><meta charset="utf-8"><body><script type="module" src="/harness.js"></script>' \
  >"$work/page/index.html"
config() {
  cat >"$work/page/config.json" <<JSON
{"results":"$1","big":"$work/big.bin","pcm":"$work/pcm.f32","media":"$work/media.m4a","start":$start,"duration":$duration,"two":"$work/two.txt","rounds":$rounds,"trivial":1000,"bare":"$bare_url"}
JSON
}

report() {  # results file, label, bare decode ms
  node - "$1" "$2" "$3" <<'JS'
const [file, label, bare] = process.argv.slice(2);
const r = JSON.parse(require('node:fs').readFileSync(file, 'utf8'));
if (r.error) { console.log(`${label}: page failed: ${r.error}`); process.exit(1); }
const table = (title, all, ours, bareName = null) => {
  console.log(`  ${title}`);
  const set = Object.fromEntries(Object.entries(all).filter(([n]) => n !== bareName));
  const extra = bareName ? all[bareName] : 0;
  if (bareName) console.log(`    ${bareName.padEnd(34)} ${extra.toFixed(2).padStart(9)} ms`);
  const rest = Object.entries(set).filter(([n]) => n !== ours);
  for (const [n, ms] of Object.entries(set)) console.log(`    ${n.padEnd(34)} ${ms.toFixed(2).padStart(9)} ms`);
  const [fastName, fast] = rest.reduce((a, b) => (b[1] < a[1] ? b : a));
  const floor = fast + extra;
  const how = extra ? ` + the bare decode ${extra.toFixed(2)} ms` : '';
  console.log(`    ratio ${ours} / (${fastName}${how}): ${(set[ours] / floor).toFixed(2)} (target 1.2)`);
};
console.log(`${label} (medians)`);
table('read_file, 10 MB', r.read10mb, 'read_file (page invoke)');
table('decode_pcm, 10.5 s chunk', r.pcm, 'decode_pcm (page invoke)', 'bare decode (same rounds)');
console.log(`    bare decode from the shell between the runs: ${Number(bare).toFixed(2)} ms`);
const t = r.trivial;
console.log(`  trivial command (api_base) vs same-origin 2-byte fetch, 1,000 each, alternated`);
console.log(`    p50 ${t.command_p50.toFixed(3)} ms vs ${t.floor_p50.toFixed(3)} ms: ratio ${(t.command_p50 / t.floor_p50).toFixed(2)} (target 1.2)`);
console.log(`    p99 ${t.command_p99.toFixed(3)} ms vs ${t.floor_p99.toFixed(3)} ms: ratio ${(t.command_p99 / t.floor_p99).toFixed(2)}`);
console.log(`    mean per call in batches of 20 (median of 50): ${t.command_batch.toFixed(3)} ms vs ${t.floor_batch.toFixed(3)} ms: ratio ${(t.command_batch / t.floor_batch).toFixed(2)}`);
console.log(`    the same command as a POST (the route before), batches of 20: ${t.post_batch.toFixed(3)} ms`);
if (t.scheme_batch !== null) console.log(`    the same command through the window's scheme (batches of 20): ${t.scheme_batch.toFixed(3)} ms`);
console.log(`    distinct clock fractions seen: ${t.clock_fractions} (1 = whole milliseconds only)`);
JS
}

bare1=$(bare_decode_ms)

# The real window.
if [ "$which" != chromium ]; then
kv_sandbox "$work"
config "$work/window.json"
kv_start_window "$build/host/kestavo-cut" "$work/page" "$work/run"
kv_wait_exit 600
if [ -s "$work/window.json" ]; then report "$work/window.json" "WebKitGTK window" "$bare1"
else echo "window: no results (status $KV_STATUS): $(tail -5 "$work/run.err")"; fi
kv_stop_display
fi

bare2=$(bare_decode_ms)

# Chromium against browser mode.
if [ "$which" != window ]; then
config "$work/chromium.json"
(cd "$root" && KVCUT_BIN="$build/host/kestavo-cut" KV_BENCH_PAGE="$work/page" \
  bench/support/run-ts.sh bench/binary-answers-chromium.ts "$build") || echo "chromium run failed"
if [ -s "$work/chromium.json" ]; then report "$work/chromium.json" "Chromium, browser mode" "$bare2"
else echo "chromium: no results"; fi
fi
echo "bare decode (FFmpeg into a pipe, median of 15): $bare1 ms before the window, $bare2 ms before Chromium"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
