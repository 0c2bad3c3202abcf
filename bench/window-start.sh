#!/usr/bin/env bash
# The window's start against the floors of its own stack, all measured in the same run under
# Xvfb, median of 7 (the programs take turns, so load changes reach them alike):
#   bare GTK          an empty GTK window, to its first frame
#   bare WebKitGTK    a GTK window with one web view loading a static page, to that page's paint
#   our frame         the application's window frame (the native stand-in), to its first frame
#   our home          the application's home page, to its paint (the stand-in lifts then)
#   our home booted   the home page wired and its library listed (shown, not a target)
# Every program is started through stamp-exec (CLOCK_MONOTONIC into KVCUT_START_NS, then exec) and
# prints "kv-paint <what> <ms>" itself: a first frame at the frame clock's "after-paint" that
# follows the first draw, a page's paint at its load plus two animation frames (host/shell/
# start_trace.h, bench/support/start/static-page.html).
#   bench/window-start.sh [build folder] [baseline kestavo-cut printing the same lines]
#   KV_SHOTS=DIR  also saves the window at the frame-only moment and once the page took over
set -uo pipefail
here=$(cd "$(dirname "$0")/../e2e/window" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
baseline=${2:-}
bin=$build/host/kestavo-cut
tools=$build/bench
page=$root/bench/support/start/static-page.html
runs=7
source "$here/lib.sh"

for f in "$bin" "$tools/stamp-exec" "$tools/bare-gtk" "$tools/bare-webkit"; do
  [ -x "$f" ] || { echo "missing $f (cmake --build build --target kestavo-cut stamp-exec bare-gtk bare-webkit)"; exit 1; }
done

work=$(mktemp -d /tmp/kvstart-XXXXXX)
trap '[ -n "$KV_PID" ] && stop_group; kv_stop_display; rm -rf "$work"' EXIT
kv_sandbox "$work"
# Display :0 is the first that Xvfb's -displayfd hands out, and on a shared machine other
# programs come and go there (its socket vanished mid-run): a numbered display of our own instead.
if [ "$DISPLAY" = ":0" ]; then
  kv_stop_display
  for _ in 1 2 3 4 5; do
    n=$((200 + RANDOM % 500))
    Xvfb ":$n" -screen 0 1600x1000x24 -nolisten tcp 2>/dev/null &
    KV_XVFB_PID=$!
    sleep 0.5
    kill -0 "$KV_XVFB_PID" 2>/dev/null && { export DISPLAY=":$n"; break; }
  done
fi
# All four alike: under Xvfb there is no GPU render node, and the application makes this choice
# itself when it finds none (host/shell/shell_main.cpp).
export WEBKIT_DISABLE_DMABUF_RENDERER=1

# Ends the program's whole process group and waits until none of it is left: a web view's processes
# outlive a killed window for a while and would take CPU from the next start.
stop_group() {
  kill -- "-$KV_PID" 2>/dev/null
  wait "$KV_PID" 2>/dev/null
  for _ in $(seq 500); do
    pgrep -g "$KV_PID" >/dev/null || break
    kill -9 -- "-$KV_PID" 2>/dev/null
    sleep 0.01
  done
}

# Runs one program until it has printed every name in $2 (space-separated) or 30 s passed; its
# lines are left in $work/trace.
run_traced() {  # label, names, command...
  local label=$1 names=$2
  shift 2
  rm -f "$work/trace"
  "$tools/stamp-exec" "$@" >/dev/null 2>"$work/trace" &
  KV_PID=$!
  local end=$((SECONDS + 30)) name
  for name in $names; do
    while ! grep -q "^kv-paint $name " "$work/trace" 2>/dev/null; do
      if [ $SECONDS -ge $end ] || ! kill -0 "$KV_PID" 2>/dev/null; then
        echo "$label: no '$name' ($(tr '\n' ' ' <"$work/trace"))" >&2
        stop_group
        return 1
      fi
      sleep 0.005
    done
  done
  stop_group
  return 0
}

traced() { sed -n "s/^kv-paint $1 //p" "$work/trace" | head -1; }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

declare -A got
keep() {  # key, names...
  local key=$1 name
  shift
  for name; do got[$key.$name]+="$(traced "$name") "; done
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
# Warm the caches once (fonts, GStreamer registry, WebKit's processes) so the seven are alike.
run_traced warm-up "frame" "$tools/bare-gtk" || exit 1
run_traced warm-up "page" "$tools/bare-webkit" "$page" || exit 1
run_traced warm-up "frame page booted" "$bin" || exit 1
[ -n "$baseline" ] && { run_traced warm-up "frame page" "$baseline" || exit 1; }

for _ in $(seq $runs); do
  run_traced "bare GTK" "frame" "$tools/bare-gtk" && keep gtk frame || exit 1
  run_traced "bare WebKitGTK" "page" "$tools/bare-webkit" "$page" && keep webkit page || exit 1
  run_traced "application" "frame page booted" "$bin" && keep app frame page booted || exit 1
  if [ -n "$baseline" ]; then
    run_traced "baseline" "frame page" "$baseline" && keep base frame page || exit 1
  fi
done

med() { tr ' ' '\n' <<<"${got[$1]}" | grep . | median; }
row() {  # name, ms, reference ms, target (or -)
  awk -v n="$1" -v m="$2" -v r="${3:-}" -v t="${4:--}" 'BEGIN {
    if (r == "") { printf "%-30s %8.1f ms\n", n, m; exit }
    printf "%-30s %8.1f ms  ratio %.2f", n, m, m / r
    if (t != "-") printf "  target <= %.2f %s", t, (m / r <= t ? "ok" : "MISSED")
    printf "\n" }'
}
gtk=$(med gtk.frame)
webkit=$(med webkit.page)
echo "median of $runs (ms from process start)"
row "bare GTK first frame" "$gtk"
row "bare WebKitGTK first paint" "$webkit"
row "our frame painted / bare GTK" "$(med app.frame)" "$gtk" 1.3
row "our home painted / WebKitGTK" "$(med app.page)" "$webkit" 1.15
row "our home booted / WebKitGTK" "$(med app.booted)" "$webkit" -
if [ -n "$baseline" ]; then
  row "baseline frame / bare GTK" "$(med base.frame)" "$gtk" -
  row "baseline home / WebKitGTK" "$(med base.page)" "$webkit" -
fi
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

# The two moments of the window, for the eye: the stand-in alone, then the page.
if [ -n "${KV_SHOTS:-}" ]; then
  mkdir -p "$KV_SHOTS"
  "$tools/stamp-exec" "$bin" >/dev/null 2>"$work/trace" &
  KV_PID=$!
  until grep -q "^kv-paint frame " "$work/trace" 2>/dev/null; do sleep 0.002; done
  kv_screenshot "$KV_SHOTS/frame-only.png"
  grep -q "^kv-paint page " "$work/trace" && echo "(the page took over before the frame-only picture)"
  until grep -q "^kv-paint booted " "$work/trace" 2>/dev/null; do sleep 0.02; done
  sleep 0.3
  kv_screenshot "$KV_SHOTS/page.png"
  stop_group
  echo "pictures in $KV_SHOTS"
fi
