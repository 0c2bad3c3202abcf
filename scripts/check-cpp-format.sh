#!/usr/bin/env bash
# Fails, naming each place, when clang-format (the repository's .clang-format) would change any C++
# source under version control. `make format` rewrites them.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z '*.cpp' '*.hpp' | xargs -0 clang-format --dry-run --Werror
