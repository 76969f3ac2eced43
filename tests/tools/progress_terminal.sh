#!/usr/bin/env bash
# sample draws its progress line on standard error only when that is a terminal.
# usage: progress_terminal.sh BRELLON_CATALOGUE
set -euo pipefail
tool="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v script >/dev/null || { echo "skipped: script (util-linux) is not installed" >&2; exit 77; }
args=(--artists 2000 --compilations 100 --rows 3000)
total=5100

# On a terminal (script runs the tool on a pseudo-terminal; standard output goes elsewhere).
script -qec "$(printf '%q ' "$tool" sample "$scratch/shown" "${args[@]}") >/dev/null" \
    /dev/null </dev/null >"$scratch/terminal" || fail "sample failed on a terminal: $(cat "$scratch/terminal")"
lines="$(tr '\r' '\n' <"$scratch/terminal" | sed '/^ *$/d')"
first="$(head -n 1 <<<"$lines")"
[ "$first" = "sample: 0% (1 of $total records)" ] || fail "first drawing: $first"
grep -qx "sample: 100% ($total of $total records)" <<<"$lines" || fail "no 100% drawing: $lines"
drawings="$(grep -c '^sample: [0-9]*% ' <<<"$lines")"
[ "$drawings" -ge 50 ] && [ "$drawings" -le 101 ] || fail "$drawings drawings, not one per percent"
last="$(tail -n 1 <<<"$lines")"
[[ "$last" =~ ^"sample: 2000 artists, 100 compilations, 3000 rows written ("[0-9]+\.[0-9]" s)"\ *$ ]] ||
    fail "the summary: $last"
# Each drawing goes back to the start of the line; only the summary ends one.
[ "$(grep -c '' "$scratch/terminal")" -eq 1 ] || fail "more than one line ended on the terminal"

# Not a terminal: a file, a pipe. Nothing but what was there before (no warnings here).
"$tool" sample "$scratch/file" "${args[@]}" >/dev/null 2>"$scratch/err"
[ ! -s "$scratch/err" ] || fail "progress written to a file: $(head -c 200 "$scratch/err")"
"$tool" sample "$scratch/pipe" "${args[@]}" 2>&1 >/dev/null | cat >"$scratch/err"
[ ! -s "$scratch/err" ] || fail "progress written to a pipe: $(head -c 200 "$scratch/err")"

# A refusal on a terminal draws no progress: the message alone.
script -qec "$(printf '%q ' "$tool" sample "$scratch/shown") >/dev/null" /dev/null </dev/null \
    >"$scratch/refused" && fail "a second sample into the same folder succeeded"
grep -q $'^\r*sample' "$scratch/refused" && fail "progress drawn before a refusal"
grep -q "already holds the table" "$scratch/refused" || fail "no refusal message: $(cat "$scratch/refused")"
echo "ok: progress on a terminal only"
