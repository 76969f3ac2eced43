#!/usr/bin/env bash
# Saves a picture of every window Brellon can show, under Xvfb, on the sample catalogue.
# usage: scripts/screenshots.sh [OUT_DIR]   (default: build/screenshots; BRELLON_BUILD_DIR picks the build)
#        scripts/screenshots.sh --readme    remakes the README's pictures in docs/images/
# The sample catalogue and its settings file live in a scratch folder; nothing of the user's is read.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BRELLON_BUILD_DIR:-$root/build}"
readme=""
if [ "${1:-}" = "--readme" ]; then
    readme="$root/docs/images"
    shift
fi
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
if [ -n "$readme" ]; then
    out="$scratch/all"
else
    out="$(realpath -m "${1:-$build/screenshots}")"
fi
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target brellon-screens brellon-catalogue

"$build/tools/brellon-catalogue" sample "$scratch/catalogue" >/dev/null
printf '[FileLocations]\nDatabase=%s\n' "$scratch/catalogue" >"$scratch/vantor.ini"
# The welcome window names the default folder of a home: the README shows a collector's, not
# this machine's (nothing is read from or written to that home).
home="$HOME"
[ -z "$readme" ] || home=/home/collector

rm -rf "$out"
mkdir -p "$out"
HOME="$home" QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" \
    "$build/brellon-screens" "$scratch/vantor.ini" "$out"

if [ -z "$readme" ]; then
    echo "Screenshots in $out"
    exit 0
fi
# The README's tour: one picture of each window it shows, under a name that stays.
mkdir -p "$readme"
pick() {
    local file
    file="$(find "$out" -name "*-$1.png" | LC_ALL=C sort | head -n 1)"
    [ -n "$file" ] || { echo "no picture of $1" >&2; exit 1; }
    cp "$file" "$readme/$2.png"
    echo "$readme/$2.png"
}
pick frmWelcome welcome
pick frmMain main-window
pick frmBandList artist-list
pick frmCompList compilation-list
pick frmCompTrks tracks-window
pick frmCompSearch search-window
