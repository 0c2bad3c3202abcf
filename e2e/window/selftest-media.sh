# Makes the self-test's media in $1 (sourced by selftest.sh): a picture, a spoken recording of
# about five and a half minutes with a 440 Hz passage at its end, subtitles timed to the speech,
# and a short video with its own 440 Hz sound. Nothing here is committed; it takes a few seconds.

kv_srt_time() {  # seconds (decimal) → HH:MM:SS,mmm
  awk -v t="$1" 'BEGIN { ms = int(t * 1000 + 0.5); printf "%02d:%02d:%02d,%03d", ms / 3600000, (ms / 60000) % 60, (ms / 1000) % 60, ms % 1000 }'
}

kv_selftest_media() {
  local dir=$1 gap=0.4 t=0 i=0 n d
  mkdir -p "$dir/speech"
  ffmpeg -loglevel error -y -f lavfi -i testsrc2=s=1280x720 -frames:v 1 "$dir/picture.png"
  ffmpeg -loglevel error -y -f lavfi -i testsrc=s=640x360:r=25:d=3 -f lavfi -i sine=f=440:d=3:sample_rate=48000 \
    -c:v libx264 -pix_fmt yuv420p -c:a aac -b:a 128k -shortest "$dir/clip.mp4"
  # espeak-ng speaks at 22050 Hz mono; the pauses match it so the pieces join as they are.
  ffmpeg -loglevel error -y -f lavfi -i anullsrc=r=22050:cl=mono -t "$gap" -c:a pcm_s16le "$dir/speech/gap.wav"
  : >"$dir/speech/list.txt"
  : >"$dir/subtitles.srt"
  local lines=(
    "今天我们来校对这一段字幕" "请注意每一句话的开头和结尾" "声音和文字要对得上"
    "如果发现错字就直接改掉" "时间线上的每一块都可以拖动" "导出之前先听一遍"
    "标题放在画面的上方" "字幕放在画面的下方" "封面用第一张图片"
  )
  # About five and a half minutes of speech: the chunk joins at 60, 120 and 300 seconds lie inside.
  while awk -v t="$t" 'BEGIN { exit !(t < 330) }'; do
    n=${lines[$((i % ${#lines[@]}))]}
    espeak-ng -v cmn -s 150 -w "$dir/speech/s$i.wav" "第$((i + 1))句，$n" 2>/dev/null
    d=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$dir/speech/s$i.wav")
    printf "%d\n%s --> %s\n第%d句，%s\n\n" $((i + 1)) "$(kv_srt_time "$t")" \
      "$(kv_srt_time "$(awk -v a="$t" -v b="$d" 'BEGIN { print a + b }')")" $((i + 1)) "$n" >>"$dir/subtitles.srt"
    printf "file 's%d.wav'\nfile 'gap.wav'\n" "$i" >>"$dir/speech/list.txt"
    t=$(awk -v a="$t" -v b="$d" -v g="$gap" 'BEGIN { print a + b + g }')
    i=$((i + 1))
  done
  # A faint noise floor under everything: no stretch is digital silence, so chunk joins can be
  # lined up by correlation anywhere.
  ffmpeg -loglevel error -y -f concat -safe 0 -i "$dir/speech/list.txt" \
    -f lavfi -i sine=f=440:d=10:sample_rate=22050 \
    -f lavfi -i anoisesrc=r=48000:a=0.003:c=pink:seed=7 \
    -filter_complex "[0:a][1:a]concat=n=2:v=0:a=1,aresample=48000[s];[s][2:a]amix=inputs=2:duration=first:normalize=0,volume=0.6[o]" \
    -map "[o]" -ar 48000 -ac 1 "$dir/speech.wav"
  rm -rf "$dir/speech"
}
