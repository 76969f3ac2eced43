#!/usr/bin/env bash
# Installs what is missing, builds Brellon and starts it. When no settings file names a
# catalogue and the default folder holds no catalogue yet, a sample catalogue is made there
# first; an existing catalogue is never touched.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BRELLON_BUILD_DIR:-$root/build}"
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target brellon brellon-catalogue

settings="$HOME/.config/vantor.ini"
folder="$HOME/.local/share/vantor"
if [ -e "$settings" ]; then
    echo "Using the catalogue named in $settings"
elif [ -n "$(find "$folder" -maxdepth 1 -iname '*.dbf' -print -quit 2>/dev/null)" ]; then
    echo "Using the catalogue in $folder"
else
    mkdir -p "$(dirname "$folder")"
    "$build/tools/brellon-catalogue" sample "$folder"
fi
exec "$build/brellon"
