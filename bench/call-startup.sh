#!/usr/bin/env bash
# One `--call file_info` as a whole process: start-up, one command, exit (target: median < 10 ms).
set -euo pipefail
build=${1:-build}
app=$(realpath "$build/host/kestavo-cut")
farm-bench -n 30 --warmup 3 --vs "/bin/true" -- "$app" --call file_info '{"path":"/etc/hostname"}'
