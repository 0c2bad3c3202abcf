#!/usr/bin/env bash
# waveform of 60-minute files against FFmpeg decoding the same arguments to /dev/null, and the
# host's own memory growth while it runs. On one processor (both sides pinned to it) the target
# is ratio ≤ 1.05; with every processor the host decodes segments side by side, target ≤ 0.65
# of the single decode; growth < 30 MB.
set -euo pipefail
. "$(dirname "$0")/media-lib.bash"

echo "waveform (60-minute sources, $(nproc) processors)"
short=$(fixture second.mp3 -f lavfi -i "sine=d=1" -c:a libmp3lame)
out="$FIXTURES/out.bin"

for src in "$(hour_mp3)" "$(hour_mp4)"; do
  call=("$HOST" --call waveform "{\"path\":\"$src\",\"out\":\"$out\"}")
  bare=(ffmpeg -v error -i "$src" -vn -ac 1 -ar 8000 -f s16le -y /dev/null)
  paired "waveform $(basename "$src"), one processor" -- taskset -c 0 "${call[@]}" -- \
    taskset -c 0 "${bare[@]}"
  paired "waveform $(basename "$src"), all processors" -- "${call[@]}" -- "${bare[@]}"
  small=$(peak_kib "$HOST" --call waveform "{\"path\":\"$short\",\"out\":\"$out\"}")
  big=$(peak_kib "${call[@]}")
  echo "  host peak RSS: 1 s source $((small / 1024)) MiB, 60 min source $((big / 1024)) MiB," \
    "growth $(((big - small) / 1024)) MiB"
done
