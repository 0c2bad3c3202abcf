#!/usr/bin/env bash
# decode_pcm of a 10.5 s chunk at 30 minutes against FFmpeg with the same arguments (target ≤ 1.1).
# The host runs here as a fresh `--call` process, so a second reference adds the host's own
# start-up (a command that does no media work) to FFmpeg: in the application the host is running.
set -euo pipefail
. "$(dirname "$0")/media-lib.bash"

echo "decode_pcm (10.5 s at 30:00)"
for src in "$(hour_mp3)" "$(hour_mp4)"; do
  ffmpeg_args=(-v error -ss 1800.000000 -t 10.500000 -i "$src" -vn -ac 2 -ar 48000 -f f32le -y /dev/null)
  host=("$HOST" --call decode_pcm "{\"path\":\"$src\",\"start\":1800,\"duration\":10.5}")
  paired "decode_pcm $(basename "$src")" -- "${host[@]}" -- ffmpeg "${ffmpeg_args[@]}"
  paired "  with the host's start-up in both" -- "${host[@]}" -- \
    bash -c '"$0" --call api_base >/dev/null; exec ffmpeg "$@"' "$HOST" "${ffmpeg_args[@]}"
done
