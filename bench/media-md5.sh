#!/usr/bin/env bash
# file_md5 of a 1 GiB file against md5sum (target: throughput ≥ 0.9 × md5sum, i.e. ratio ≤ 1.11).
set -euo pipefail
. "$(dirname "$0")/media-lib.bash"

echo "file_md5 (1 GiB)"
big="$FIXTURES/gib.bin"
[ -s "$big" ] || head -c 1073741824 /dev/urandom >"$big"
paired "file_md5 1 GiB" -- "$HOST" --call file_md5 "{\"path\":\"$big\"}" -- md5sum "$big"
