#!/usr/bin/env bash
# Installs what building, running and testing Brellon needs on Debian 12.
# Each package is checked first, so a machine that has everything is left alone.
set -euo pipefail
packages=(
    build-essential cmake ninja-build pkg-config clang-format clang-tidy
    qt6-base-dev qt6-base-dev-tools libgl-dev
    libbenchmark-dev
    xvfb xauth x11-apps imagemagick fonts-dejavu-core
    python3 python3-dbfread python3-dbf gdal-bin libshp-dev
    clang libclang-rt-14-dev
    desktop-file-utils appstream librsvg2-bin
    lintian
    # LibreOffice's dBASE driver, driven headless by a test (apt picks libreoffice-core-nogui)
    libreoffice-base-drivers python3-uno
)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    # A fresh machine often runs its own apt-get at boot: wait for its lock rather than fail.
    wait=(-o DPkg::Lock::Timeout=900)
    $sudo apt-get "${wait[@]}" update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get "${wait[@]}" install -y -qq --no-install-recommends "${missing[@]}"
fi

# DuckDB, only as the yardstick of the reports' benchmark (bench/duckdb_reports.js): the npm
# package, kept apart from the sources. A machine without node or npm, or one npm cannot serve,
# goes without; that benchmark then says so and is skipped.
duckdb_dir="${BRELLON_DUCKDB_DIR:-${HOME:-/root}/.cache/brellon/duckdb}"
if [ ! -d "$duckdb_dir/node_modules/@duckdb/node-api" ]; then
    if command -v npm >/dev/null 2>&1 && command -v node >/dev/null 2>&1; then
        mkdir -p "$duckdb_dir"
        npm install --prefix "$duckdb_dir" --no-audit --no-fund --loglevel=error \
            @duckdb/node-api@1.5.6-r.1 >/dev/null ||
            echo "note: @duckdb/node-api did not install; the DuckDB benchmark is skipped" >&2
    else
        echo "note: no node and npm; the DuckDB benchmark is skipped" >&2
    fi
fi
