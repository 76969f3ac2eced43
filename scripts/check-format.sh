#!/usr/bin/env bash
# Fails, naming each file, when clang-format (the repo's .clang-format) would change a C++ source.
# `cmake --build build --target format` formats them all.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
find src tests tools bench fuzz -type f \( -name '*.cpp' -o -name '*.h' \) -print0 |
    xargs -0 -n 50 -P "$(nproc)" clang-format --dry-run --Werror
