#!/usr/bin/env bash
# Installs the build into a fresh prefix (cmake --install --prefix) and checks one thing there.
# usage: installed.sh files|desktop|metainfo|manual BUILD_DIR [EXPECTED_LIST]
# Exit 77 (a skipped test) when the validator a check needs is not on the machine.
set -euo pipefail
what="$1" build="$2" expected="${3:-}"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
"${CMAKE:-cmake}" --install "$build" --prefix "$prefix/usr" >/dev/null
usr="$prefix/usr"
fail() { echo "FAIL: $*" >&2; exit 1; }
need() { command -v "$1" >/dev/null || { echo "skipped: $1 is not installed" >&2; exit 77; }; }

case "$what" in
files)
    # Exactly the expected files, nothing of the tests or benchmarks, no empty folder.
    actual="$(cd "$usr" && find . -mindepth 1 \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort)"
    wanted="$(LC_ALL=C sort "$expected")"
    diff -u <(echo "$wanted") <(echo "$actual") || fail "the installed files differ from $expected"
    empty="$(find "$usr" -mindepth 1 -type d -empty)"
    [ -z "$empty" ] || fail "empty folders installed: $empty"
    for program in brellon brellon-catalogue; do
        [ -x "$usr/bin/$program" ] || fail "bin/$program is not executable"
    done
    "$usr/bin/brellon-catalogue" --version >/dev/null || fail "the installed tool does not run"
    # The PNG is 48 by 48: its IHDR width and height, big-endian, at bytes 16 to 23.
    png="$(find "$usr/share/icons/hicolor/48x48/apps" -name '*.png')"
    size="$(od -An -tu1 -j16 -N8 "$png" | tr -s ' ' | sed 's/^ //')"
    [ "$size" = "0 0 0 48 0 0 0 48" ] || fail "the 48-pixel icon is not 48 by 48: $size"
    # The menu entry starts an installed program and names an installed icon.
    desktop="$(find "$usr/share/applications" -name '*.desktop')"
    exec_line="$(sed -n 's/^Exec=//p' "$desktop")"
    [ -x "$usr/bin/${exec_line%% *}" ] || fail "Exec=$exec_line is not an installed program"
    icon="$(sed -n 's/^Icon=//p' "$desktop")"
    for file in "scalable/apps/$icon.svg" "48x48/apps/$icon.png"; do
        [ -f "$usr/share/icons/hicolor/$file" ] || fail "Icon=$icon has no $file"
    done
    ;;
desktop)
    need desktop-file-validate
    desktop-file-validate "$usr"/share/applications/*.desktop || fail "desktop-file-validate"
    ;;
metainfo)
    need appstreamcli
    appstreamcli validate --no-net "$usr"/share/metainfo/*.metainfo.xml || fail "appstreamcli validate"
    # The tree as a software centre reads it: the metainfo's desktop entry must be there too.
    appstreamcli validate-tree --no-net "$prefix" || fail "appstreamcli validate-tree"
    ;;
manual)
    need groff
    for program in brellon brellon-catalogue; do
        page="$usr/share/man/man1/$program.1.gz"
        warnings="$(gzip -dc "$page" | groff -man -Tutf8 -ww -z 2>&1)"
        [ -z "$warnings" ] || fail "groff warns about the manual page of $program: $warnings"
    done
    # The program's page says what its folder argument does and how it ends.
    text="$(gzip -dc "$usr/share/man/man1/brellon.1.gz" | groff -man -Tutf8 2>/dev/null | sed 's/.\x08//g')"
    for heading in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" FILES; do
        grep -q "^$heading" <<<"$text" || fail "the manual page of brellon has no $heading section"
    done
    grep -q "FOLDER" <<<"$text" || fail "the manual page of brellon does not describe FOLDER"
    page="$usr/share/man/man1/brellon-catalogue.1.gz"
    text="$(gzip -dc "$page" | groff -man -Tutf8 2>/dev/null | sed 's/.\x08//g')"
    for heading in NAME SYNOPSIS COMMANDS "EXIT STATUS" FILES; do
        grep -q "^$heading" <<<"$text" || fail "the manual page has no $heading section"
    done
    # Every command the tool's own usage text names has its entry under COMMANDS.
    commands="$(sed -n '/^COMMANDS/,/^[A-Z]/p' <<<"$text")"
    for command in $("$usr/bin/brellon-catalogue" help | sed -n 's/^  \([a-z][a-z]*\)[ ,].*/\1/p'); do
        grep -Eq "^ {7}$command( |,|$)" <<<"$commands" ||
            fail "the manual page does not describe the command $command"
    done
    ;;
*)
    fail "unknown check $what"
    ;;
esac
echo "ok: $what"
