#!/usr/bin/env bash
# The application's own self-test in the real window under Xvfb, every variant, unattended:
# main (with pauses for screenshots), frames, a scripted UI run, and the cloud round trip against a
# kestavo-cloud started here. This script is also the outside tool the self-test leaves to its
# runner: it answers "{shot}.req" with a screenshot and "{shot}.done", and takes a screenshot at
# each `holding…` marker.
#   e2e/window/selftest.sh [build folder] [artefact folder] [variants...]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
artefacts=${2:-$build/artefacts/selftest}
shift $(($# > 2 ? 2 : $#))
variants=${*:-bad main frames ui cloud}
bin=$build/host/kestavo-cut
cloud_bin=$build/cloud/kestavo-cloud
source "$here/lib.sh"
source "$here/null-sink.sh"
source "$here/selftest-media.sh"

RUN_LIMIT=${KV_SELFTEST_LIMIT:-900}
mkdir -p "$artefacts"
work=$(mktemp -d /tmp/kvself-XXXXXX)
cloud_pid=
wm_pid=
cleanup() {
  [ -n "$cloud_pid" ] && kill "$cloud_pid" 2>/dev/null && wait "$cloud_pid" 2>/dev/null
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
  kv_null_sink_stop
  kv_stop_display
  [ -n "${KV_SELFTEST_KEEP:-}" ] && echo "     kept $work" || rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
ok() { echo "ok   $*"; }
json() { node -e "const r=JSON.parse(require('fs').readFileSync(process.argv[1],'utf8'));console.log(eval(process.argv[2]))" "$@"; }

kv_sandbox "$work"
# The editor maximises the window and the home page restores it: only a window manager does that.
openbox --sm-disable >/dev/null 2>&1 &
wm_pid=$!
kv_null_sink_start || exit 1
data="$XDG_DATA_HOME/com.kestavo.cut"
mkdir -p "$data"

# Runs the window with the configuration $1 until it exits (bounded), answering shot requests
# and holding markers in the output folder $2. Leaves the status in KV_STATUS.
run_selftest() {
  local config=$1 out=$2 name=$3 started=$SECONDS f base
  KVCUT_SELFTEST="$config" "$bin" >"$work/$name.out" 2>"$work/$name.err" &
  KV_PID=$!
  while kill -0 "$KV_PID" 2>/dev/null; do
    if [ $((SECONDS - started)) -ge "$RUN_LIMIT" ]; then
      fail "$name: still running after ${RUN_LIMIT}s"
      kill "$KV_PID"
      break
    fi
    for f in "$out"/*.req "$out"/holding*; do
      [ -e "$f" ] || continue
      base=$(basename "$f")
      case "$base" in
        *.req) kv_screenshot "$artefacts/$name-${base%.req}.png" && : >"$out/${base%.req}.done"; rm -f "$f" ;;
        *.shot) ;;
        *) kv_screenshot "$artefacts/$name-$base.png"; mv "$f" "$f.shot" ;;
      esac
    done
    sleep 0.1
  done
  wait "$KV_PID"
  KV_STATUS=$?
  echo "     $name: ${KV_STATUS} after $((SECONDS - started)) s"
}

# The report's errors and timings on standard output; fails the test on errors, a non-zero
# status or a missing report.
judge() {  # name, report, status, wanted status
  local name=$1 report=$2
  if [ ! -s "$report" ]; then
    fail "$name: no report ($report)"
    sed -n '1,40p' "$work/$name.err"
    return
  fi
  [ "$3" == "$4" ] && ok "$name: exit status $3" || fail "$name: exit status $3, want $4"
  local errors
  errors=$(json "$report" 'r.errors.length')
  if [ "$errors" == 0 ]; then ok "$name: no errors"; else
    fail "$name: $errors errors"
    json "$report" 'r.errors.map(e=>"       - "+e).join("\n")'
  fi
  [ "$name" == frames ] && return
  json "$report" 'Object.entries(r.timingsMs??Object.fromEntries(Object.entries(r).filter(([k])=>k.startsWith("ms_")))).map(([k,v])=>"       "+k.padEnd(14)+String(v).padStart(8)+" ms").join("\n")'
}

config() {  # file, JSON text
  printf '%s' "$2" >"$1"
}

media=$work/media
if [[ " $variants " == *" main "* || " $variants " == *" cloud "* ]]; then
  t0=$SECONDS
  kv_selftest_media "$media"
  echo "     media fixtures: $((SECONDS - t0)) s"
fi
M='"image":"'$media'/picture.png","audio":"'$media'/speech.wav","srt":"'$media'/subtitles.srt","video":"'$media'/clip.mp4"'

for variant in $variants; do
  out=$work/out-$variant
  case $variant in
  main)
    config "$work/main.json" '{"outDir":"'$out'","exit":true,'"$M"',"previewAt":20,"exportSeconds":8,"holdMs":600}'
    run_selftest "$work/main.json" "$out" main
    # The playback clock is measured against the wall clock: on a machine busy with other work the
    # sound output can fall behind. When that is all that failed, one more run decides.
    if [ -s "$out/report.json" ] && [ "$(json "$out/report.json" 'r.errors.length > 0 && r.errors.every(e => /^(时间线应按正常速度走|有 \d+ 块声音排晚了|重听应停在这条结尾)/.test(e))')" == true ]; then
      echo "     main: only the real-time playback checks failed, once more:"
      json "$out/report.json" 'r.errors.map(e=>"       ~ "+e).join("\n")'
      rm -rf "$out"
      run_selftest "$work/main.json" "$out" main
    fi
    judge main "$out/report.json" "$KV_STATUS" 0
    for shot in holding holding_guide holding_cover holding2; do
      [ -s "$artefacts/main-$shot.png" ] && ok "main: screenshot at $shot" || fail "main: no screenshot at $shot"
    done
    cp "$out"/report.json "$out"/*.png "$out"/*.html "$artefacts/" 2>/dev/null
    ;;
  frames)
    config "$work/frames.json" '{"outDir":"'$out'","exit":true,"frames":{"width":640,"height":360,"items":[
      {"name":"plain","text":"自检字幕 Frames","style":{},"tuning":{"strokeGain":0.75,"fillBold":0.004}},
      {"name":"heavy","text":"自检字幕 Frames","style":{},"tuning":{"strokeGain":2,"fillBold":0.03}}]}}'
    run_selftest "$work/frames.json" "$out" frames
    if [ -s "$out/frames-done.json" ]; then
      [ "$(json "$out/frames-done.json" r.count)" == 2 ] && ok "frames: count 2" || fail "frames: count $(json "$out/frames-done.json" r.count)"
    fi
    judge frames "$out/frames-done.json" "$KV_STATUS" 0
    cmp -s "$out/plain.png" "$out/heavy.png" && fail "frames: the tuning changed nothing" || ok "frames: the tuning shows"
    cp "$out"/*.png "$artefacts/" 2>/dev/null
    ;;
  ui)
    config "$work/ui.json" '{"outDir":"'$out'","exit":true,"ui":[
      {"waitFor":"#home-search","timeout":10000},
      {"eval":"return [typeof kv.player, typeof kv.audio, typeof kv.store, typeof kv.timeline].join()"},
      {"shot":"home"},
      {"click":"#home-mkdir"},
      {"wait":200},
      {"touch":[[300,300],[360,320]],"ms":100},
      {"pinch":{"x":600,"y":400,"from":80,"to":160,"ms":100}},
      {"waitFor":"#no-such-thing","timeout":300},
      {"eval":"return 1"}]}'
    run_selftest "$work/ui.json" "$out" ui
    log=$out/ui-log.json
    if [ -s "$log" ]; then
      [ "$KV_STATUS" == 0 ] && ok "ui: exit status 0" || fail "ui: exit status $KV_STATUS"
      [ "$(json "$log" 'r.at(-1).done')" == true ] && ok "ui: log ends with done" || fail "ui: no done entry"
      [ "$(json "$log" 'r[1].result')" == "object,object,object,object" ] && ok "ui: kv exposes its parts" || fail "ui: kv: $(json "$log" 'JSON.stringify(r[1])')"
      [ -s "$artefacts/ui-home.png" ] && ok "ui: shot answered" || fail "ui: no screenshot for the shot step"
      [ "$(json "$log" 'r.at(-2).error')" == "等不到 #no-such-thing" ] && ok "ui: the failing step ends the run" ||
        fail "ui: last entries $(json "$log" 'JSON.stringify(r.slice(-2))')"
      json "$log" 'r.filter(e=>"ms" in e).map(e=>"       "+e.step.slice(0,40).padEnd(42)+String(e.ms).padStart(6)+" ms").join("\n")'
    else
      fail "ui: no ui-log.json"; sed -n '1,40p' "$work/ui.err"
    fi
    ;;
  bad)
    # Each bad configuration leaves its report and exits 1, quickly.
    check_bad() {  # name, config text, report, wanted error (substring)
      printf '%s' "$2" >"$work/bad.json"
      rm -f "$3"
      run_selftest "$work/bad.json" "$work/none" "bad-$1"
      if [ -s "$3" ] && [ "$KV_STATUS" == 1 ] && grep -qF "$4" "$3"; then ok "bad config ($1): reported, status 1"
      else fail "bad config ($1): status $KV_STATUS, report: $(cat "$3" 2>/dev/null | tr -d '\n' | head -c 300)"; fi
    }
    check_bad not-json '{"outDir":' "$data/report.json" "自检配置不是 JSON"
    check_bad negative '{"outDir":"'$work/b1'","exit":true,"exportSeconds":-3}' "$work/b1/report.json" "exportSeconds"
    check_bad unknown '{"outDir":"'$work/b2'","exit":true,"exportSecs":3}' "$work/b2/report.json" "不认识的键：exportSecs"
    check_bad missing '{"outDir":"'$work/b3'","exit":true,"audio":"/nonexistent/a.wav"}' "$work/b3/report.json" "/nonexistent/a.wav"
    check_bad outdir '{"outDir":"/proc/kv-selftest/out","exit":true}' "$data/report.json" "outDir"
    # A signed-in user whose service does not answer (nothing listens on port 9).
    printf '{"token":"t","user":{"id":"u1","nickname":"自检员"}}' >"$data/auth.json"
    KVCUT_API=http://127.0.0.1:9/api/cut check_bad cloud-down '{"outDir":"'$work/b4'","exit":true,"cloud":{}}' \
      "$work/b4/report-cloud.json" "login: "
    rm -f "$data/auth.json"
    ;;
  cloud)
    cdata=$work/cloud-data
    mkdir -p "$cdata"
    "$cloud_bin" --data "$cdata" --listen 127.0.0.1:0 >"$work/cloud.out" 2>"$work/cloud.err" &
    cloud_pid=$!
    for _ in $(seq 200); do grep -q '^listening on' "$work/cloud.out" && break; sleep 0.05; done
    base=$(sed -n 's/^listening on \(http[^ ]*\).*/\1/p' "$work/cloud.out" | head -1)/api/cut
    phone=13800138000
    curl -sf -X POST -H 'content-type: application/json' -d '{"phone":"'$phone'","captcha":"ok"}' "$base/sms" >/dev/null
    code=$(awk -v p=$phone '$1 == p { c = $2 } END { print c }' "$cdata/sms-codes.txt")
    curl -sf -X POST -H 'content-type: application/json' -d '{"phone":"'$phone'","code":"'$code'"}' "$base/sms-login" >"$work/auth0.json"
    token=$(json "$work/auth0.json" r.token)
    curl -sf -X PUT -H 'content-type: application/json' -H "authorization: Bearer $token" -d '{"nickname":"自检员"}' "$base/me" >"$work/me.json"
    node -e "const fs=require('fs');const a=JSON.parse(fs.readFileSync(process.argv[1]));a.user=JSON.parse(fs.readFileSync(process.argv[2])).user;fs.writeFileSync(process.argv[3],JSON.stringify(a))" \
      "$work/auth0.json" "$work/me.json" "$data/auth.json"
    config "$work/cloud.json" '{"outDir":"'$out'","exit":true,"cloud":{},'"$M"'}'
    KVCUT_API=$base run_selftest "$work/cloud.json" "$out" cloud
    judge cloud "$out/report-cloud.json" "$KV_STATUS" 0
    [ -s "$out/progress-cloud.txt" ] && ok "cloud: progress file written" || fail "cloud: no progress-cloud.txt"
    cp "$out"/report-cloud.json "$out"/progress-cloud.txt "$artefacts/" 2>/dev/null
    left=$(find "$data/drafts" -mindepth 1 -maxdepth 1 2>/dev/null | wc -l)
    [ "$left" == 0 ] && ok "cloud: local drafts removed at the end" || fail "cloud: $left local drafts left"
    kill "$cloud_pid"; wait "$cloud_pid" 2>/dev/null; cloud_pid=
    ;;
  esac
done

[ "$failures" -eq 0 ] && echo "self-test: all passed" || echo "self-test: $failures failed"
exit $((failures > 0))
