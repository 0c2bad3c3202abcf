#!/usr/bin/env bash
# One `--call file_info` as a whole process: start-up, one command, exit, against /bin/true in
# the same run (target: ratio ≤ 3).
set -euo pipefail
build=${1:-build}
app=$(realpath "$build/host/kestavo-cut")
farm-bench -n 30 --warmup 3 --vs "/bin/true" -- "$app" --call file_info '{"path":"/etc/hostname"}'
