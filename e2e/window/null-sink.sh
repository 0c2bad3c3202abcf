#!/usr/bin/env bash
# A private PulseAudio daemon with one null sink, for window runs on machines without a sound card:
# WebKitGTK plays through GStreamer's pulsesink, and the sink's monitor lets a test record what
# the window actually played.
#
#   e2e/window/null-sink.sh COMMAND [ARGS...]     runs COMMAND with the sink, stops it afterwards
#   source e2e/window/null-sink.sh                then kv_null_sink_start / kv_null_sink_stop
#
# kv_null_sink_start exports PULSE_SERVER, XDG_RUNTIME_DIR and PULSE_CLIENTCONFIG (no autospawn),
# plus KV_SINK_MONITOR, the source to record from (`parec -d "$KV_SINK_MONITOR"`).

KV_PULSE_PID=
KV_PULSE_DIR=

kv_null_sink_start() {
  command -v pulseaudio >/dev/null || { echo "null-sink: pulseaudio missing (scripts/deps.sh)" >&2; return 1; }
  KV_PULSE_DIR=$(mktemp -d /tmp/kvpulse-XXXXXX)
  printf 'autospawn = no\n' >"$KV_PULSE_DIR/client.conf"
  # -n: no default.pa, so only these modules load; anonymous auth: no cookie to share.
  env HOME="$KV_PULSE_DIR" XDG_RUNTIME_DIR="$KV_PULSE_DIR" XDG_CONFIG_HOME="$KV_PULSE_DIR/config" \
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
    -F /dev/null --log-target=stderr \
    -L "module-native-protocol-unix socket=$KV_PULSE_DIR/native auth-anonymous=1" \
    -L "module-null-sink sink_name=kv_null rate=48000 sink_properties=device.description=kv_null" \
    2>"$KV_PULSE_DIR/daemon.log" &
  KV_PULSE_PID=$!
  export PULSE_SERVER="unix:$KV_PULSE_DIR/native" XDG_RUNTIME_DIR="$KV_PULSE_DIR"
  export PULSE_CLIENTCONFIG="$KV_PULSE_DIR/client.conf" KV_SINK_MONITOR=kv_null.monitor
  local _
  for _ in $(seq 100); do
    pactl info >/dev/null 2>&1 && return 0
    kill -0 "$KV_PULSE_PID" 2>/dev/null || break
    sleep 0.05
  done
  echo "null-sink: daemon did not start:" >&2
  cat "$KV_PULSE_DIR/daemon.log" >&2
  kv_null_sink_stop
  return 1
}

kv_null_sink_stop() {
  if [ -n "$KV_PULSE_PID" ]; then
    kill "$KV_PULSE_PID" 2>/dev/null
    wait "$KV_PULSE_PID" 2>/dev/null
  fi
  [ -n "$KV_PULSE_DIR" ] && rm -rf "$KV_PULSE_DIR"
  KV_PULSE_PID= KV_PULSE_DIR=
  unset PULSE_SERVER PULSE_CLIENTCONFIG KV_SINK_MONITOR
}

# Records the sink's monitor as raw s16le stereo 48 kHz into $1 in the background; the recorder's
# id is left in KV_REC_PID (stop it with kill).
kv_sink_record() {
  parec -d "$KV_SINK_MONITOR" --format=s16le --channels=2 --rate=48000 --latency-msec=20 >"$1" &
  KV_REC_PID=$!
}

# Peak level of a raw recording in dBFS ("-inf" when it is all zeros); $2 skips that many seconds.
kv_sink_peak_db() {
  ffmpeg -hide_banner -nostats -ss "${2:-0}" -f s16le -ar 48000 -ac 2 -i "$1" -af volumedetect -f null - 2>&1 |
    sed -n 's/.*max_volume: \([-0-9.a-z]*\) dB.*/\1/p'
}

# Run as a program: the command runs with the sink and the daemon goes when it ends.
if [ "${BASH_SOURCE[0]}" == "$0" ]; then
  set -u
  [ $# -gt 0 ] || { sed -n '2,10s/^# \{0,1\}//p' "$0" >&2; exit 2; }
  kv_null_sink_start || exit 1
  trap kv_null_sink_stop EXIT
  "$@"
  exit $?
fi
