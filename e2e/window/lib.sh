# Helpers for driving the window under Xvfb (sourced by e2e/window/run.sh and bench/window.sh).
# One Xvfb display per script; one window process at a time.

KV_PID=
KV_XVFB_PID=

# Points HOME and the XDG folders into $1 and starts a private Xvfb display.
kv_sandbox() {
  export HOME="$1/home" XDG_DATA_HOME="$1/data" XDG_CACHE_HOME="$1/cache" XDG_CONFIG_HOME="$1/config"
  export NO_AT_BRIDGE=1 GDK_BACKEND=x11
  unset KVCUT_SELFTEST KVCUT_API KVCUT_UI_DIR WAYLAND_DISPLAY
  mkdir -p "$HOME"
  local fdfile="$1/xvfb.display"
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$fdfile" 2>/dev/null &
  KV_XVFB_PID=$!
  for _ in $(seq 100); do [ -s "$fdfile" ] && break; sleep 0.05; done
  export DISPLAY=":$(head -1 "$fdfile")"
}

kv_stop_display() { [ -n "$KV_XVFB_PID" ] && kill "$KV_XVFB_PID" 2>/dev/null; wait "$KV_XVFB_PID" 2>/dev/null; }

# Copies the fixture page to $1 with its config.json: mode $2, files under $3, extra JSON members $4.
kv_fixture() {
  rm -rf "$1" && mkdir -p "$1" && cp "$here/fixture/index.html" "$1/"
  local extra=${4:+,$4}
  cat >"$1/config.json" <<JSON
{"mode":"$2","dataDir":"$XDG_DATA_HOME/com.kestavo.cut","painted":"$3/painted","results":"$3/results.json","release":"$3/release"$extra}
JSON
  rm -f "$3/painted" "$3/results.json" "$3/release"
}

# Copies a built page ($1) to $2 with a probe that writes the time of its first paint to $3.
kv_marked_ui() {
  rm -rf "$2" && cp -r "$1" "$2"
  local probe="<script>addEventListener('load',()=>requestAnimationFrame(()=>requestAnimationFrame(()=>fetch('/ipc/write_text',{method:'POST',headers:{'Content-Type':'application/json'},body:JSON.stringify({path:'$3',content:String(Date.now())})}))));</script>"
  if grep -q '</body>' "$2/index.html"; then
    sed -i "s#</body>#${probe//&/\\&}</body>#" "$2/index.html"
  else
    echo "$probe" >>"$2/index.html"
  fi
  rm -f "$3"
}

# Starts the window with the page folder $2; stderr to $3.err.
kv_start_window() {
  KVCUT_UI_DIR="$2" "$1" >"$3.out" 2>"$3.err" &
  KV_PID=$!
}

kv_wait_file() {  # path, seconds
  local end=$((SECONDS + $2))
  while [ ! -s "$1" ]; do
    [ $SECONDS -ge $end ] && return 1
    kill -0 "$KV_PID" 2>/dev/null || { sleep 0.2; [ -s "$1" ]; return; }
    sleep 0.02
  done
}

# Waits for the window process and leaves its exit status in KV_STATUS (124 when it was still
# running after $1 seconds, default 60). Not in a subshell: only this shell can wait for its child.
kv_wait_exit() {
  local end=$((SECONDS + ${1:-60}))
  while kill -0 "$KV_PID" 2>/dev/null; do
    if [ $SECONDS -ge $end ]; then kill "$KV_PID"; wait "$KV_PID" 2>/dev/null; KV_STATUS=124; return; fi
    sleep 0.05
  done
  wait "$KV_PID"
  KV_STATUS=$?
}

kv_stop_window() { kill "$KV_PID" 2>/dev/null; wait "$KV_PID" 2>/dev/null; }

kv_json_field() { sed -n "s/.*\"$2\":\"\\([^\"]*\\)\".*/\\1/p" "$1"; }
kv_json_number() { sed -n "s/.*\"$2\":\\([0-9.e+-]*\\).*/\\1/p" "$1"; }

kv_window_id() { xwininfo -root -tree | grep '"澄岚剪辑"' | awk '{print $1}' | head -1; }

kv_window_above() {
  xprop -id "$(kv_window_id)" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE && echo yes || echo no
}

# Grabs the main window's area of the screen into a PNG.
kv_screenshot() {
  local info x y w h
  info=$(xwininfo -id "$(kv_window_id)")
  x=$(awk '/Absolute upper-left X/{print $4}' <<<"$info")
  y=$(awk '/Absolute upper-left Y/{print $4}' <<<"$info")
  w=$(awk '/Width:/{print $2}' <<<"$info")
  h=$(awk '/Height:/{print $2}' <<<"$info")
  ffmpeg -loglevel error -y -f x11grab -draw_mouse 0 -video_size "${w}x${h}" -i "$DISPLAY+$x,$y" -frames:v 1 "$1"
}

# Distinct colours in a small copy of the picture: a blank page has one or two.
kv_colour_count() {
  ffmpeg -loglevel error -i "$1" -vf scale=64:40:flags=neighbor -f rawvideo -pix_fmt rgb24 - |
    od -An -tu1 -w3 -v | sort -u | wc -l
}

# The mean grey (0–255) of a picture within one crop (w:h:x:y).
kv_mean_grey() {
  ffmpeg -loglevel error -i "$1" -filter_complex \
    "[0]crop=$2,format=gray,signalstats,metadata=print:key=lavfi.signalstats.YAVG:file=-" \
    -f null - | sed -n 's/.*YAVG=//p' | head -1
}

# The largest difference (0–255, grey) between two pictures within one crop (w:h:x:y).
kv_max_difference() {
  ffmpeg -loglevel error -i "$1" -i "$2" -filter_complex \
    "[0]crop=$3,format=gray[a];[1]crop=$3,format=gray[b];[a][b]blend=all_mode=difference,signalstats,metadata=print:key=lavfi.signalstats.YMAX:file=-" \
    -f null - | sed -n 's/.*YMAX=//p' | head -1
}
