#!/usr/bin/env bash
# The page benchmarks in the real window (WebKitGTK under Xvfb): timeline redraws of the 3-hour
# draft and a scrub, the cue list's render and highlight at 5,000 cues. Same targets as the
# Chromium runs (bench/timeline.sh, bench/cue-views.sh).   bench/window-pages.sh [build folder]
set -uo pipefail
here=$(cd "$(dirname "$0")/../e2e/window" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
source "$here/lib.sh"

work=$(mktemp -d /tmp/kvbench-pages-XXXXXX)
trap 'kv_stop_window; kv_stop_display; rm -rf "$work"' EXIT
kv_sandbox "$work"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"

mkdir -p "$work/page"
(cd "$root" && npx esbuild bench/support/window-driver.ts --bundle --format=esm --target=es2022 \
  --loader:.css=text --log-level=warning --outfile="$work/page/harness.js") || exit 1
cat >"$work/page/index.html" <<'HTML'
<!doctype html><meta charset="utf-8"><body><script type="module" src="/harness.js"></script>
HTML
echo "{\"results\":\"$work/results.json\"}" >"$work/page/config.json"
kv_start_window "$build/host/kestavo-cut" "$work/page" "$work/run"
kv_wait_exit 300
if [ ! -s "$work/results.json" ]; then echo "no results (status $KV_STATUS): $(tail -5 "$work/run.err")"; exit 1; fi
r="$work/results.json"
n() { kv_json_number "$r" "$1"; }
line() { awk -v a="$1" -v m="$2" -v t="$3" 'BEGIN {printf "%-52s %8.3f ms  target %5.1f ms  ratio %.3f\n", a, m, t, m / t}'; }
grep -q '"error"' "$r" && { echo "page failed: $(cat "$r")"; exit 1; }
echo "bare full-canvas fill: $(n fill_ms) ms"
line "timeline redraw, 3-hour draft fitted (median)" "$(n fitted_ms)" 4
echo "  fastest $(n fitted_fastest_ms) ms"
line "timeline redraw at 80 px/s (median)" "$(n at80_ms)" 4
echo "  fastest $(n at80_fastest_ms) ms"
line "after an edit of a cue (a keystroke), fitted" "$(n edit_fitted_ms)" 4
echo "  fastest $(n edit_fitted_fastest_ms) ms"
line "after an edit of a cue (a keystroke), 80 px/s" "$(n edit_80_ms)" 4
echo "  fastest $(n edit_80_fastest_ms) ms"
line "playhead-only frame (playback, scrub), fitted" "$(n playhead_ms)" 4
echo "  fastest $(n playhead_fastest_ms) ms"
echo "scrub at 60 pointer events/s, fitted, 240 frames: $(n scrub_dropped) frames dropped (target 0)"
echo "  the same 240 frames changing one pixel only: $(n idle_dropped) dropped (the page's own floor)"
echo "layered paint against a direct draw: $(n layers_differ_fitted) pixels differ fitted, $(n layers_differ_80) at 80 px/s (must be 0)"
line "cue list render of 5,000 cues" "$(n cue_render_ms)" 100
line "cue list highlight, every 60 Hz frame (median)" "$(n highlight_ms)" 0.5
echo "  p99 $(n highlight_p99_ms) ms; calls that moved to another cue: median $(n highlight_move_ms) ms"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
