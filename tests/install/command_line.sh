#!/usr/bin/env bash
# --help and --version of both programs, and their exit codes, as a shell sees them.
# usage: command_line.sh BRELLON BRELLON_CATALOGUE VERSION
set -uo pipefail
brellon="$1" tool="$2" version="$3"
failures=0
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# expect CODE OUT_PATTERN ERR_PATTERN COMMAND...: the exit code, and an extended regular
# expression the whole of standard output (and of standard error) must match; "" means empty.
expect() {
    local code="$1" out="$2" err="$3"
    shift 3
    "$@" >"$scratch/out" 2>"$scratch/err" </dev/null
    local got=$?
    local problem=""
    [ "$got" -eq "$code" ] || problem="exit code $got, not $code"
    matches "$scratch/out" "$out" || problem="$problem; standard output: $(head -c 300 "$scratch/out")"
    matches "$scratch/err" "$err" || problem="$problem; standard error: $(head -c 300 "$scratch/err")"
    if [ -n "$problem" ]; then
        echo "FAIL: $(basename "$1") ${*:2}: ${problem#; }" >&2
        failures=$((failures + 1))
    fi
}
matches() {
    # Lines are joined with a bell character, written \a in the patterns.
    if [ -z "$2" ]; then [ ! -s "$1" ]; else tr '\n' '\a' <"$1" | grep -Eq "^(${2//\\a/$'\a'})$"; fi
}

# Help and version need no display: nothing of Qt's windowing is started for them.
nodisplay=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)
mkdir -m 700 "$scratch/run"
qt=(env QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$scratch/run")
any='.*'
v="${version//./\\.}"

expect 0 "usage: brellon .*--help.*--version.*" "" "${nodisplay[@]}" "$brellon" --help
expect 0 "usage: brellon .*" "" "${nodisplay[@]}" "$brellon" -h
expect 0 "brellon $v\aCopyright .*" "" "${nodisplay[@]}" "$brellon" --version
expect 0 "usage: brellon .*" "" "${nodisplay[@]}" "$brellon" --version --help
expect 0 "usage: brellon \[FOLDER\].*" "" "${nodisplay[@]}" "$brellon" --help
# One folder is taken; a second is refused before any window.
expect 2 "" "brellon: unexpected argument \"two\"\aTry \"brellon --help\"\.\a" \
    "${qt[@]}" "$brellon" one two
expect 2 "" "$any""brellon: unknown option \"--frobnicate\"$any" "${qt[@]}" "$brellon" --frobnicate
expect 2 "" "$any""brellon: unexpected argument \"-x\"$any" "${qt[@]}" "$brellon" -- one -x
# Qt's own options are not refused.
expect 2 "" "$any""unexpected argument \"extra\"$any" "${qt[@]}" "$brellon" -platform offscreen one extra
# Output that cannot be written is a failure.
expect 1 "" "brellon: cannot write the output\a" "${nodisplay[@]}" sh -c '"$0" --version >/dev/full' "$brellon"

expect 0 "usage: brellon-catalogue .*--version.*" "" "$tool" --help
expect 0 "usage: brellon-catalogue .*" "" "$tool" -h
expect 0 "usage: brellon-catalogue .*" "" "$tool" help
expect 0 "brellon-catalogue $v\aCopyright .*" "" "$tool" --version
expect 0 "usage: brellon-catalogue .*" "" "$tool" sample "$scratch/never" --rows 5 --help
[ ! -e "$scratch/never" ] || { echo "FAIL: sample --help made a folder" >&2; failures=$((failures + 1)); }
expect 2 "" "brellon-catalogue: no command given\ausage: brellon-catalogue .*" "$tool"
expect 2 "" "brellon-catalogue: unknown command \"list\"\ausage: .*" "$tool" list
expect 2 "" "brellon-catalogue: --version takes no arguments\ausage: .*" "$tool" --version now
expect 2 "" "brellon-catalogue: unknown option \"--force\" for create\ausage: .*" "$tool" create "$scratch/c" --force
expect 1 "" "brellon-catalogue: no such folder: $scratch/none\a" "$tool" check "$scratch/none"
expect 1 "" "brellon-catalogue: cannot write the output: No space left on device\a" \
    sh -c '"$0" --help >/dev/full' "$tool"

if [ "$failures" -ne 0 ]; then
    echo "$failures command lines failed" >&2
    exit 1
fi
echo "ok: every command line answered as expected"
