#!/usr/bin/env bash
# The editor in the real window (WebKitGTK under Xvfb) on a 5,000-cue draft: a keystroke in a cue
# field (targets: median 4 ms, p99 16 ms) and one "字号" slider step (median 8 ms, p99 16 ms), each
# its input handling plus the frame after it. WebKit's clock has 1 ms steps, so the mean is given
# beside the median.   bench/window-editor.sh [build folder] [page folder]
# Another checkout's build and page (e.g. main's) compare against this one with the same driver.
set -uo pipefail
here=$(cd "$(dirname "$0")/../e2e/window" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
page=${2:-$root/ui/dist}
source "$here/lib.sh"

work=$(mktemp -d /tmp/kvbench-editor-XXXXXX)
trap 'kv_stop_window; kv_stop_display; rm -rf "$work"' EXIT
kv_sandbox "$work"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"

(cd "$root" && npx esbuild bench/support/seed-cue-draft.ts --bundle --platform=node --format=esm \
  --packages=external --log-level=warning --outfile="$work/seed.mjs") || exit 1
KV_DATA_DIR="$XDG_DATA_HOME/com.kestavo.cut" node "$work/seed.mjs" || exit 1
rm -rf "$work/ui" && cp -r "$page" "$work/ui"
(cd "$root" && npx esbuild bench/support/window-editor-driver.ts --bundle --format=esm --target=es2022 \
  --log-level=warning --outfile="$work/ui/bench-driver.js") || exit 1
sed -i 's#</body>#<script type="module" src="/bench-driver.js"></script></body>#' "$work/ui/index.html"
grep -q bench-driver "$work/ui/index.html" || echo '<script type="module" src="/bench-driver.js"></script>' >>"$work/ui/index.html"
echo "{\"results\":\"$work/results.json\"}" >"$work/ui/bench-config.json"

kv_start_window "$build/host/kestavo-cut" "$work/ui" "$work/run"
# A loaded machine takes minutes to open the draft and run the 320 steps.
kv_wait_exit 300
r="$work/results.json"
if [ ! -s "$r" ] || grep -q '"error"' "$r"; then echo "failed (status $KV_STATUS): $(cat "$r" 2>/dev/null) $(tail -3 "$work/run.err")"; exit 1; fi
n() { kv_json_number "$r" "$1"; }
line() { awk -v a="$1" -v m="$2" -v t="$3" 'BEGIN {printf "%-58s %8.3f ms  target %5.1f ms  ratio %.3f\n", a, m, t, m / t}'; }
line "keystroke in a cue field at 5,000 cues (median)" "$(n key_median_ms)" 4
echo "  mean $(n key_mean_ms) ms, p99 $(n key_p99_ms) ms (target 16 ms)"
echo "  input median $(n key_input_median_ms) ms, frame median $(n key_frame_median_ms) ms"
line "one 字号 slider step at 5,000 cues (median)" "$(n size_median_ms)" 8
echo "  mean $(n size_mean_ms) ms, p99 $(n size_p99_ms) ms (target 16 ms)"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
