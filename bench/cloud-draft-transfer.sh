#!/usr/bin/env bash
# Drafts through the transfer engine in the page against a real kestavo-cloud: upload and download
# of BENCH_MEDIA_MB of media against curl on the same store, memory growth of page and host, and
# re-uploads of an unchanged draft (BENCH_MATERIALS files, BENCH_MATERIALS_MB) against md5sum.
# $1: the build directory (its host and cloud binaries are the ones measured).
set -euo pipefail
cd "$(dirname "$0")/.."
export KVCUT_BIN="${KVCUT_BIN:-$PWD/${1:-build}/host/kestavo-cut}"
export KVCLOUD_BIN="${KVCLOUD_BIN:-$PWD/${1:-build}/cloud/kestavo-cloud}"
exec bench/support/run-ts.sh bench/cloud-draft-transfer-bench.ts "${1:-build}"
