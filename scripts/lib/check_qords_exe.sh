#!/usr/bin/env bash
# Runs the Windows qords.exe under wine64 over the sample library and checks
# what it prints against the Linux tests' expected outputs
# (tests/qords/expected/), line ends aside: standard output is in text mode on
# Windows. The module DLL and the type library are found by the build's paths,
# as the Windows test programs find them.
#   scripts/lib/check_qords_exe.sh QORDS_EXE
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
exe=$1
expected="$root/tests/qords/expected"
wine_run="$root/scripts/lib/wine_run.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/qords-exe.XXXXXX")
# One wine prefix for every run: making one costs seconds.
export WINEPREFIX="$work/prefix"
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
"$wine_run" wineboot -i >/dev/null 2>&1
mkdir "$work/root"

failed=0
fail() { echo "check_qords_exe: $*" >&2; failed=1; }

# qords ARGS...: runs qords.exe from the source folder with standard input
# from $work/in; its output in $work/out and $work/err (line ends as on
# Linux), its exit code in $code.
code=0
qords() {
  code=0
  (cd "$root" && "$wine_run" "$exe" --root "$work/root" "$@") <"$work/in" >"$work/out.raw" \
    2>"$work/err.raw" || code=$?
  tr -d '\r' <"$work/out.raw" >"$work/out"
  tr -d '\r' <"$work/err.raw" >"$work/err"
}

# expect WHAT CODE EXPECTED_FILE: the last run's exit code and output.
expect() {
  local what=$1 want_code=$2 want_out=$3
  [ "$code" = "$want_code" ] || fail "$what: exit code $code, expected $want_code ($(cat "$work/err"))"
  cmp -s "$work/out" "$want_out" ||
    fail "$what: output differs from $want_out:$(echo; diff "$want_out" "$work/out" | head -20)"
}

: >"$work/in"
qords import demo/sample.qtab DEMO.CLASS
[ "$code" = 0 ] || fail "import demo/sample.qtab: exit code $code ($(cat "$work/err"))"
qords tables DEMO
expect "tables DEMO" 0 "$expected/tables_demo.txt"
qords describe DEMO.CLASS
expect "describe DEMO.CLASS" 0 "$expected/describe_class.txt"
qords read DEMO.CLASS --output csv
expect "read DEMO.CLASS --output csv" 0 "$expected/read_class.csv"

# A refusal: its exit code and its one line, nothing on standard output.
qords describe DEMO.NOPE
: >"$work/nothing"
expect "describe DEMO.NOPE" 2 "$work/nothing"
[ "$(cat "$work/err")" = "qords: error: cannot open DEMO.NOPE: no such table" ] ||
  fail "describe DEMO.NOPE: said '$(cat "$work/err")'"

# The shell, its lines from a pipe: what the separate runs printed.
printf 'describe DEMO.CLASS\r\n# a comment\nread DEMO.CLASS --output csv\n' >"$work/in"
qords shell
cat "$expected/describe_class.txt" "$expected/read_class.csv" >"$work/both"
expect "shell" 0 "$work/both"

if [ $failed -ne 0 ]; then exit 1; fi
echo "check_qords_exe: $exe: import, tables, describe, read, a refusal and the shell as on Linux"
