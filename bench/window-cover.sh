#!/usr/bin/env bash
# The cover in the real window (WebKitGTK under Xvfb): the rounds of bench/cover.sh — `renderCover`
# + `writeCoverPng` of a 1080p frame cover (target 150 ms) with the frame decoded by the host,
# against the reference drawn with the frame of WebKitGTK's own media element, in the same run, and
# the size of the cover.png written.
#   BENCH_ROUNDS=10 bench/window-cover.sh [build folder]
set -uo pipefail
here=$(cd "$(dirname "$0")/../e2e/window" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
rounds=${BENCH_ROUNDS:-20}
source "$here/lib.sh"

work=$(mktemp -d /tmp/kvbench-cover-XXXXXX)
trap 'kv_stop_window; kv_stop_display; rm -rf "$work"' EXIT
kv_sandbox "$work"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"

src="testsrc2=s=1920x1080:d=6:r=25"
ffmpeg -v error -f lavfi -i "$src" -pix_fmt yuv420p -c:v libx264 "$work/k10.mp4" || exit 1
ffmpeg -v error -f lavfi -i "$src" -pix_fmt yuv420p -c:v libx264 -g 25 "$work/k1.mp4" || exit 1
# A picture with a photo's fine detail and grain, whose PNG is some ten times the test pattern's.
grain="mandelbrot=s=1920x1080:r=25,noise=alls=8:allf=t+u"
ffmpeg -v error -f lavfi -i "$grain" -t 6 -pix_fmt yuv420p -c:v libx264 "$work/grain.mp4" || exit 1
dir="$XDG_DATA_HOME/com.kestavo.cut/drafts/bench-cover"
mkdir -p "$dir"

rm -rf "$work/ui" && cp -r "$root/ui/dist" "$work/ui"
(cd "$root" && npx esbuild bench/support/window-cover-driver.ts --bundle --format=esm --target=es2022 \
  --loader:.css=empty --log-level=warning --outfile="$work/ui/bench-driver.js") || exit 1
sed -i 's#</body>#<script type="module" src="/bench-driver.js"></script></body>#' "$work/ui/index.html"
grep -q bench-driver "$work/ui/index.html" || echo '<script type="module" src="/bench-driver.js"></script>' >>"$work/ui/index.html"
cat >"$work/ui/bench-config.json" <<JSON
{"results":"$work/results.json","dir":"$dir","rounds":$rounds,
 "videos":{"k10":"$work/k10.mp4","k1":"$work/k1.mp4","grain":"$work/grain.mp4"}}
JSON

kv_start_window "$build/host/kestavo-cut" "$work/ui" "$work/run"
kv_wait_exit 900
r="$work/results.json"
if [ ! -s "$r" ] || grep -q '"error"' "$r"; then echo "failed (status $KV_STATUS): $(cat "$r" 2>/dev/null) $(tail -3 "$work/run.err")"; exit 1; fi
n() { kv_json_number "$r" "$1"; }
for k in k10 k1 grain; do
  case $k in
    k10) what="key frames every 10 s" ;;
    k1) what="key frames every second" ;;
    grain) what="a grainy detailed picture, key frames every 10 s" ;;
  esac
  echo "renderCover + writeCoverPng of a 1080p frame cover, $what, in the window:"
  awk -v w="$(n ${k}_write_ms)" -v wf="$(n ${k}_write_fastest_ms)" -v r="$(n ${k}_render_ms)" \
    -v rf="$(n ${k}_render_fastest_ms)" -v e="$(n ${k}_element_ms)" -v ef="$(n ${k}_element_fastest_ms)" \
    -v b="$(n ${k}_png_bytes)" 'BEGIN {
    printf "  writeCoverPng median %.1f ms (fastest %.1f ms), target 150 ms, ratio %.3f\n", w, wf, w / 150
    printf "  renderCover alone median %.1f ms (fastest %.1f ms)\n", r, rf
    printf "  reference (media element frame) median %.1f ms (fastest %.1f ms)\n", e, ef
    printf "  renderCover against the reference: time ratio %.3f\n", r / e
    printf "  cover.png of the last round: %d bytes\n", b }'
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
