#!/usr/bin/env bash
# waveform of 60-minute files against FFmpeg decoding the same arguments to /dev/null, and the
# host's own memory growth while it runs (target: ratio ≤ 1.05, growth < 30 MB).
set -euo pipefail
. "$(dirname "$0")/media-lib.bash"

echo "waveform (60-minute sources)"
mp3=$(fixture hour.mp3 -f lavfi -i "sine=f=220:r=44100:d=3600" -f lavfi -i "sine=f=330:r=44100:d=3600" \
  -filter_complex "[0][1]amerge=inputs=2" -c:a libmp3lame -b:a 128k)
m4a=$(fixture hour.mp4 -f lavfi -i "sine=f=220:r=44100:d=3600" -ac 2 -c:a aac -b:a 128k)
short=$(fixture second.mp3 -f lavfi -i "sine=d=1" -c:a libmp3lame)
out="$FIXTURES/out.bin"

for src in "$mp3" "$m4a"; do
  paired "waveform $(basename "$src")" -- \
    "$HOST" --call waveform "{\"path\":\"$src\",\"out\":\"$out\"}" -- \
    ffmpeg -v error -i "$src" -vn -ac 1 -ar 8000 -f s16le -y /dev/null
  small=$(peak_kib "$HOST" --call waveform "{\"path\":\"$short\",\"out\":\"$out\"}")
  big=$(peak_kib "$HOST" --call waveform "{\"path\":\"$src\",\"out\":\"$out\"}")
  echo "  host peak RSS: 1 s source $((small / 1024)) MiB, 60 min source $((big / 1024)) MiB, growth $(((big - small) / 1024)) MiB"
done
