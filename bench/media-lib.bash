# Shared by the media benchmarks: fixtures made once per build folder, paired timing, RSS peaks.
# Sourced, not run. Figures are whole-process wall times; ratios are host / reference, the median
# over pairs run in turn (A B A B …) so that a drift in the machine's speed affects both sides.

BUILD=${1:-build}
HOST="$BUILD/host/kestavo-cut"
FIXTURES="$BUILD/bench-media"
RUNS=${RUNS:-5}
mkdir -p "$FIXTURES"

[ -x "$HOST" ] || { echo "no host at $HOST (build first)" >&2; exit 1; }

# fixture NAME FFMPEG-ARGS…: makes $FIXTURES/NAME once.
fixture() {
  local name=$1
  shift
  if [ ! -s "$FIXTURES/$name" ]; then
    echo "  making $name…" >&2
    ffmpeg -v error -y "$@" "$FIXTURES/$name.part.${name##*.}" && mv "$FIXTURES/$name.part.${name##*.}" "$FIXTURES/$name"
  fi
  echo "$FIXTURES/$name"
}

# The two long sources: stereo 44.1 kHz MP3, and AAC in MP4.
hour_mp3() {
  fixture hour.mp3 -f lavfi -i "sine=f=220:r=44100:d=3600" -f lavfi -i "sine=f=330:r=44100:d=3600" \
    -filter_complex "[0][1]amerge=inputs=2" -c:a libmp3lame -b:a 128k
}
hour_mp4() { fixture hour.mp4 -f lavfi -i "sine=f=220:r=44100:d=3600" -ac 2 -c:a aac -b:a 128k; }

now_ns() { date +%s%N; }

# seconds_of CMD…: wall seconds of one run, output discarded.
seconds_of() {
  local t0 t1
  t0=$(now_ns)
  "$@" >/dev/null 2>&1
  t1=$(now_ns)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f\n", (b - a) / 1e9 }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# paired LABEL -- HOST-CMD… -- REFERENCE-CMD…: prints medians and the median ratio.
paired() {
  local label=$1
  shift 2
  local a=() b=()
  while [ "$1" != "--" ]; do a+=("$1"); shift; done
  shift
  b=("$@")
  "${a[@]}" >/dev/null 2>&1; "${b[@]}" >/dev/null 2>&1  # warm the page cache
  local ta tb ratios=() as=() bs=()
  for _ in $(seq "$RUNS"); do
    ta=$(seconds_of "${a[@]}")
    tb=$(seconds_of "${b[@]}")
    as+=("$ta"); bs+=("$tb")
    ratios+=("$(awk -v a="$ta" -v b="$tb" 'BEGIN { printf "%.4f\n", a / b }')")
  done
  printf '%-40s host %6.3f s  reference %6.3f s  ratio %s\n' "$label" \
    "$(printf '%s\n' "${as[@]}" | median)" "$(printf '%s\n' "${bs[@]}" | median)" \
    "$(printf '%s\n' "${ratios[@]}" | median)"
}

# peak_kib CMD…: the command's own peak resident size (VmHWM) in KiB, its children not counted.
peak_kib() {
  "$@" >/dev/null 2>&1 &
  local pid=$! hwm=0 v
  while v=$(awk '/^VmHWM/ { print $2 }' "/proc/$pid/status" 2>/dev/null) && [ -n "$v" ]; do
    hwm=$v
    sleep 0.05
  done
  wait "$pid"
  echo "$hwm"
}
