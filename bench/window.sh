#!/usr/bin/env bash
# Window benchmarks under Xvfb, printed as ratios against their targets (below 1.00 is better):
#   start → home page painted (median of 5), one trivial synchronous command from the page
#   (median of 1,000), read_file of 10 MB into an ArrayBuffer (median of 5).
#   bench/window.sh [build folder]
set -uo pipefail
here=$(cd "$(dirname "$0")/../e2e/window" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
bin=$build/host/kestavo-cut
source "$here/lib.sh"

work=$(mktemp -d /tmp/kvbench-XXXXXX)
trap 'kv_stop_window; kv_stop_display; rm -rf "$work"' EXIT
kv_sandbox "$work"
now_ms() { date +%s%3N; }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
report() {  # name, measured ms, target ms
  awk -v n="$1" -v m="$2" -v t="$3" 'BEGIN {printf "%-34s %9.3f ms  target %6.1f ms  ratio %.2f\n", n, m, t, m / t}'
}

# Warm the caches once (fonts, GStreamer registry, WebKit's web process) so the five are alike.
kv_marked_ui "$root/ui/dist" "$work/ui" "$work/painted"
kv_start_window "$bin" "$work/ui" "$work/warm"
kv_wait_file "$work/painted" 60
kv_stop_window

starts=()
for _ in 1 2 3 4 5; do
  rm -f "$work/painted"
  t0=$(now_ms)
  kv_start_window "$bin" "$work/ui" "$work/start"
  if ! kv_wait_file "$work/painted" 60; then echo "home page never painted"; exit 1; fi
  starts+=($(($(cat "$work/painted") - t0)))
  kv_stop_window
done
report "start → home painted (median of 5)" "$(printf '%s\n' "${starts[@]}" | median)" 700

head -c $((10 * 1024 * 1024)) /dev/urandom >"$work/ten.bin"
kv_fixture "$work/page" bench "$work" '"big":"'"$work"'/ten.bin"'
kv_start_window "$bin" "$work/page" "$work/calls"
kv_wait_exit
if ! kv_json_number "$work/results.json" call_ms | grep -q .; then
  echo "page benchmark failed: $(cat "$work/results.json" 2>/dev/null)"
  exit 1
fi
report "sync command from the page" "$(kv_json_number "$work/results.json" call_ms)" 2
report "read_file 10 MB → ArrayBuffer" "$(kv_json_number "$work/results.json" read10mb_ms)" 100
echo "  (of which until the answer's headers: $(kv_json_number "$work/results.json" read10mb_headers_ms) ms)"
