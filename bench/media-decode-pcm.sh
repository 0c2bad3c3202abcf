#!/usr/bin/env bash
# decode_pcm of a 10.5 s chunk at 30 minutes against FFmpeg with the same arguments (target ≤ 1.1).
set -euo pipefail
. "$(dirname "$0")/media-lib.bash"

echo "decode_pcm (10.5 s at 30:00)"
for src in "$(hour_mp3)" "$(hour_mp4)"; do
  paired "decode_pcm $(basename "$src")" -- \
    "$HOST" --call decode_pcm "{\"path\":\"$src\",\"start\":1800,\"duration\":10.5}" -- \
    ffmpeg -v error -ss 1800.000000 -t 10.500000 -i "$src" -vn -ac 2 -ar 48000 -f f32le -y /dev/null
done
