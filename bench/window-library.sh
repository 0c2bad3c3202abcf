#!/usr/bin/env bash
# The home page with 1,000 drafts of ~200 KB in the real window (WebKitGTK under Xvfb): a refresh
# from an empty table to the list painted and to every row in, with the summaries a first start
# kept (medians of 7; target: painted under 150 ms), as bench/library.sh measures it in Chromium.
# Each build's page is its checkout's ui/dist. A second build is measured in turns with the first.
#   bench/window-library.sh [build folder] [other build folder]
set -uo pipefail
here=$(cd "$(dirname "$0")/../e2e/window" && pwd)
root=$(cd "$here/../.." && pwd)
builds=("$(cd "${1:-$root/build}" && pwd)")
[ -n "${2:-}" ] && builds+=("$(cd "$2" && pwd)")
source "$here/lib.sh"

work=$(mktemp -d /tmp/kvbench-wlibrary-XXXXXX)
trap 'kv_stop_window; kv_stop_display; rm -rf "$work"' EXIT
kv_sandbox "$work"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"

(cd "$root" && npx esbuild bench/support/seed-library-main.ts --bundle --platform=node --format=esm \
  --packages=external --log-level=warning --outfile="$work/seed.mjs") || exit 1
KV_DATA_DIR="$XDG_DATA_HOME/com.kestavo.cut" node "$work/seed.mjs" || exit 1
(cd "$root" && npx esbuild bench/support/window-library-driver.ts --bundle --format=esm --target=es2022 \
  --log-level=warning --outfile="$work/bench-driver.js") || exit 1

# The page of build $1 with the driver in mode $2, into $work/ui.
page() {
  rm -rf "$work/ui" && cp -r "$(dirname "$1")/ui/dist" "$work/ui" && cp "$work/bench-driver.js" "$work/ui/"
  sed -i 's#</body>#<script type="module" src="/bench-driver.js"></script></body>#' "$work/ui/index.html"
  grep -q bench-driver "$work/ui/index.html" || echo '<script type="module" src="/bench-driver.js"></script>' >>"$work/ui/index.html"
  echo "{\"results\":\"$work/results.json\",\"mode\":\"$2\"}" >"$work/ui/bench-config.json"
  rm -f "$work/results.json"
}

# One window run of build $1 in mode $2; the results stay in $work/results.json.
window_run() {
  page "$1" "$2"
  kv_start_window "$1/host/kestavo-cut" "$work/ui" "$work/run"
  kv_wait_exit 300
  if [ ! -s "$work/results.json" ] || grep -q '"error"' "$work/results.json"; then
    echo "failed (status $KV_STATUS): $(cat "$work/results.json" 2>/dev/null) $(tail -3 "$work/run.err")"
    exit 1
  fi
}

declare -A painted complete
for turn in 1 2; do
  for b in "${builds[@]}"; do
    # The build's own summaries are kept first (a build may keep them in another shape).
    rm -f "$XDG_CACHE_HOME/com.kestavo.cut/draft-summaries.json"
    window_run "$b" warm
    window_run "$b" measure
    painted[$b]+="$(sed -n 's/.*"painted":\[\([^]]*\)\].*/\1/p' "$work/results.json"),"
    complete[$b]+="$(sed -n 's/.*"complete":\[\([^]]*\)\].*/\1/p' "$work/results.json"),"
  done
done
median() { tr ',' '\n' | grep -v '^$' | sort -g | awk '{v[NR]=$1} END {print v[int(NR/2)+1]}'; }
echo "home with 1000 drafts of ~200 KB in the window, refresh from an empty table, kept summaries (medians of 14):"
for b in "${builds[@]}"; do
  p=$(median <<<"${painted[$b]}")
  c=$(median <<<"${complete[$b]}")
  awk -v b="$b" -v p="$p" -v c="$c" 'BEGIN {printf "  %s: painted %.1f ms (ratio to the 150 ms target %.2f), every row in %.1f ms\n", b, p, p / 150, c}'
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
