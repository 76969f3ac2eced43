#!/usr/bin/env bash
# Installs what is missing, builds everything (also with the sanitizers and the Debian package)
# and runs every test.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
jobs="$(nproc)"
# Every C++ source as clang-format leaves it (a second's work, so it goes first).
"$root/scripts/check-format.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$root/build" -j "$jobs"
QT_QPA_PLATFORM=offscreen ctest --test-dir "$root/build" --output-on-failure -j "$jobs"
cmake -S "$root" -B "$root/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBRELLON_SANITIZE=ON -DBRELLON_BENCHMARKS=OFF
cmake --build "$root/build-asan" -j "$jobs"
QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ctest --test-dir "$root/build-asan" --output-on-failure -j "$jobs" -L sanitize

# The Debian package: built and inspected (its files, its dependencies, lintian).
"$root/scripts/package.sh"

# A minute of fuzzing the engine's readers (libFuzzer needs clang), from the committed seeds.
if command -v clang++ >/dev/null 2>&1; then
    cmake -S "$root/fuzz" -B "$root/build-fuzz" -G Ninja -DCMAKE_CXX_COMPILER=clang++
    cmake --build "$root/build-fuzz" -j "$jobs"
    corpus="$(mktemp -d)"
    trap 'rm -rf "$corpus"' EXIT
    ASAN_OPTIONS=detect_leaks=1 "$root/build-fuzz/fuzz_store" -max_total_time=60 -timeout=10 \
        -rss_limit_mb=2048 -artifact_prefix="$root/build-fuzz/" "$corpus" "$root/fuzz/corpus"
else
    echo "note: clang++ is missing, so the fuzz target was not built or run" >&2
fi
