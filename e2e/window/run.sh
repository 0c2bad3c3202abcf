#!/usr/bin/env bash
# The real window under Xvfb: start and paint, the transport from inside the webview, video
# frames readable on a canvas, exit statuses, self-test window mode, and a start without a display.
#   e2e/window/run.sh [kestavo-cut binary] [artefact folder]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
bin=${1:-$root/build/host/kestavo-cut}
artefacts=${2:-$root/build/artefacts}
source "$here/lib.sh"

mkdir -p "$artefacts"
work=$(mktemp -d /tmp/kvwin-XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
expect() {  # expect NAME ACTUAL WANTED
  if [ "$2" == "$3" ]; then echo "ok   $1"; else echo "FAIL $1: got '$2', want '$3'"; failures=$((failures + 1)); fi
}

kv_sandbox "$work"
for i in $(seq 0 255); do printf "\\$(printf '%03o' "$i")"; done >"$work/bytes.bin"
printf '<script>parent.__pwned = 1</script>' > "$work/evil.html"
ffmpeg -loglevel error -y -f lavfi -i color=c=red:s=320x240:d=2:r=25 -c:v libx264 -pix_fmt yuv420p \
  "$work/red.mp4"

# 1. Self-test window mode: every check from the page, kept above, exit_app 3 → status 3.
kv_fixture "$work/page" checks "$work" '"bin":"'"$work"'/bytes.bin","clip":"'"$work"'/red.mp4","evil":"'"$work"'/evil.html","chinesePath":"'"$work"'/字幕 测试.png"'
KVCUT_SELFTEST= kv_start_window "$bin" "$work/page" "$work/run1"
if kv_wait_file "$work/results.json" 60; then
  for check in json error binary raw_write event not_script video; do
    expect "page: $check" "$(kv_json_field "$work/results.json" "$check")" ok
  done
  expect "write_file with a Chinese path" "$(od -An -tu1 "$work/字幕 测试.png" | tr -s ' ' | sed 's/^ //')" "0 255 1 254 10 13"
  kv_screenshot "$artefacts/window-fixture.png"
  expect "KVCUT_SELFTEST keeps the window above" "$(kv_window_above)" yes
else
  echo "FAIL page never reported (stderr below)"; cat "$work/run1.err"; failures=$((failures + 1))
fi
touch "$work/release"
kv_wait_exit
expect "exit_app 3 → status 3" "$KV_STATUS" 3

# 2. The embedded page paints its home page; without KVCUT_SELFTEST the window is not kept above.
kv_marked_ui "$root/ui/dist" "$work/ui" "$work/home-painted"
kv_start_window "$bin" "$work/ui" "$work/run2"
if kv_wait_file "$work/home-painted" 60; then
  sleep 0.5
  kv_screenshot "$artefacts/window-home.png"
  colours=$(kv_colour_count "$artefacts/window-home.png")
  expect "home page painted (more than 3 colours)" "$([ "$colours" -gt 3 ] && echo yes || echo "no ($colours)")" yes
  expect "not kept above without KVCUT_SELFTEST" "$(kv_window_above)" no
else
  echo "FAIL home page never painted"; cat "$work/run2.err"; failures=$((failures + 1))
fi
kv_stop_window

# 5. The window's native stand-in and the page's first frame agree where they overlap: nothing of
# the title bar, its buttons or the two backgrounds moves or changes colour when the page takes
# over. The page's load is held back by an image whose server never answers, so the stand-in
# stays long enough to be pictured. The brand name's glyphs come from two rasterisers, so only
# their ink is compared: a missing name, another face or size would change it by far more.
node -e "require('net').createServer(() => {}).listen(0, '127.0.0.1', function () { console.log(this.address().port) })" >"$work/hold.port" &
hold=$!
for _ in $(seq 100); do [ -s "$work/hold.port" ] && break; sleep 0.05; done
kv_marked_ui "$root/ui/dist" "$work/held" "$work/held-painted"
rm -f "$artefacts/window-stand-in.png" "$artefacts/window-taken-over.png"
sed -i "s#</body>#<img hidden alt=\"\" src=\"http://127.0.0.1:$(cat "$work/hold.port")/hold\"></body>#" "$work/held/index.html"
kv_start_window "$bin" "$work/held" "$work/run5"
for _ in $(seq 200); do [ -n "$(kv_window_id)" ] && break; sleep 0.05; done
sleep 1
[ -n "$(kv_window_id)" ] && kv_screenshot "$artefacts/window-stand-in.png"
kill "$hold"
wait "$hold" 2>/dev/null
if [ ! -s "$artefacts/window-stand-in.png" ]; then
  echo "FAIL no window to picture with its page held back"; cat "$work/run5.err"; failures=$((failures + 1))
elif kv_wait_file "$work/held-painted" 60; then
  sleep 0.5
  kv_screenshot "$artefacts/window-taken-over.png"
  expect "the stand-in was pictured before the page (a plain picture)" \
    "$([ "$(kv_colour_count "$artefacts/window-stand-in.png")" -lt "$(kv_colour_count "$artefacts/window-taken-over.png")" ] && echo yes || echo no)" yes
  for area in "bar and buttons:1040:38:140:0" "brand mark:20:24:14:7" "side column:214:400:0:220" "page background:960:300:218:420"; do
    difference=$(kv_max_difference "$artefacts/window-stand-in.png" "$artefacts/window-taken-over.png" "${area#*:}")
    expect "stand-in → page: ${area%%:*} alike" "$([ "${difference:-255}" -le 48 ] && echo yes || echo "no (difference $difference)")" yes
  done
  name_ink=$(awk -v a="$(kv_mean_grey "$artefacts/window-stand-in.png" 60:22:38:8)" \
    -v b="$(kv_mean_grey "$artefacts/window-taken-over.png" 60:22:38:8)" \
    'BEGIN { d = a - b; if (a == "" || b == "") d = 255; if (d < 0) d = -d
           print (d <= 8 ? "yes" : "no (" a " against " b ")") }')
  expect "stand-in → page: brand name as heavy" "$name_ink" yes
else
  echo "FAIL the held-back page never painted"; cat "$work/run5.err"; failures=$((failures + 1))
fi
kv_stop_window

# 3. A close request goes to the page; its destroy ends the process with 0.
kv_fixture "$work/page" close "$work" ''
kv_start_window "$bin" "$work/page" "$work/run3"
kv_wait_exit
expect "close → page → destroy → status 0" "$KV_STATUS" 0

# 4. No display: the start fails with 启动失败 and 101.
env -u DISPLAY -u WAYLAND_DISPLAY "$bin" 2>"$work/nodisplay.err"
expect "no display → status 101" "$?" 101
expect "no display → 启动失败 on stderr" "$(grep -c '^启动失败' "$work/nodisplay.err")" 1

kv_stop_display
[ "$failures" -eq 0 ] && echo "window tests: all passed" || echo "window tests: $failures failed"
exit $((failures > 0))
