#!/usr/bin/env bash
# list_drafts over 1,000 drafts of about 200 KB each, against `cat` of the same draft.json files.
# Prints farm-bench's figures; the ratio line is A/B (target: at most 1.5). With a second build
# directory (BASE), its list_drafts is timed against the same files as well, for a before/after.
set -euo pipefail
build=${1:-build}
base=${2:-}
app=$(realpath "$build/host/kestavo-cut")
work=$(mktemp -d /tmp/kvbench-drafts-XXXXXX)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache
root=$XDG_DATA_HOME/com.kestavo.cut/drafts
python3 - "$root" <<'PY'
import json, os, random, sys
root = sys.argv[1]
random.seed(7)
words = ["今天我们来讲一下", "字幕校对", "the quick brown fox", "时间轴", "导出视频", "声音", "你好，世界"]
for i in range(1000):
    d = os.path.join(root, f"draft-{i:04d}")
    os.makedirs(d, exist_ok=True)
    cues = []
    size = 0
    n = 0
    while size < 200_000:
        text = "".join(random.choice(words) for _ in range(4))
        cue = {"id": f"c{n}", "start": n * 2.5, "end": n * 2.5 + 2.2, "text": text}
        cues.append(cue)
        size += len(json.dumps(cue, ensure_ascii=False).encode())
        n += 1
    doc = {"id": f"draft-{i:04d}", "name": f"草稿 {i}", "updatedAt": 1765000000000 + i, "cues": cues}
    with open(os.path.join(d, "draft.json"), "w", encoding="utf-8") as f:
        json.dump(doc, f, ensure_ascii=False, separators=(",", ":"))
    if i % 10 == 0:
        open(os.path.join(d, "cloud.json"), "w").write('{"workId":"w","version":3}')
PY
echo "drafts: $(du -sh "$root" | cut -f1) in $(ls "$root" | wc -l) folders"
farm-bench -n 7 --warmup 2 --timeout 300 \
  --vs "sh -c 'cat $root/*/draft.json >/dev/null'" \
  -- sh -c "'$app' --call list_drafts >/dev/null"
if [ -n "$base" ]; then
  echo "--- the same against $base"
  farm-bench -n 7 --warmup 2 --timeout 300 \
    --vs "sh -c 'cat $root/*/draft.json >/dev/null'" \
    -- sh -c "'$(realpath "$base/host/kestavo-cut")' --call list_drafts >/dev/null"
fi
