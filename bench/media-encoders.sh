#!/usr/bin/env bash
# encoders on this machine: the whole detection, once per process (no reference: total time).
set -euo pipefail
. "$(dirname "$0")/media-lib.bash"

echo "encoders"
times=()
for _ in $(seq "$RUNS"); do times+=("$(seconds_of "$HOST" --call encoders)"); done
echo "  answer: $("$HOST" --call encoders)"
printf '%-40s host %6.3f s (median of %s)\n' "encoders detection" "$(printf '%s\n' "${times[@]}" | median)" "$RUNS"
