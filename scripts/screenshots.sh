#!/usr/bin/env bash
# Saves a picture of every window Brellon can show, under Xvfb, on the sample catalogue.
# usage: scripts/screenshots.sh [OUT_DIR]   (default: build/screenshots; BRELLON_BUILD_DIR picks the build)
# The sample catalogue and its settings file live in a scratch folder; nothing of the user's is read.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$(realpath -m "${1:-${BRELLON_BUILD_DIR:-$root/build}/screenshots}")"
build="${BRELLON_BUILD_DIR:-$root/build}"
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target brellon-screens brellon-catalogue

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
"$build/tools/brellon-catalogue" sample "$scratch/catalogue" >/dev/null
printf '[FileLocations]\nDatabase=%s\n' "$scratch/catalogue" >"$scratch/vantor.ini"

rm -rf "$out"
mkdir -p "$out"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" \
    "$build/brellon-screens" "$scratch/vantor.ini" "$out"
echo "Screenshots in $out"
