#!/usr/bin/env bash
# Checks a built qoryhr2.dll: a PE image for the expected machine, exactly one
# export (mcn_main), and imports from Windows system DLLs only, so that the
# DLL loads on a Windows machine with nothing else installed.
#   scripts/lib/check_dll.sh DLL OBJDUMP FORMAT     e.g. FORMAT pei-i386
set -euo pipefail
dll=$1 objdump=$2 format=$3

# The DLLs every supported Windows has.
system_dlls='^(kernel32|user32|oleaut32|ole32|advapi32|msvcrt|ucrtbase|api-ms-win-crt-[a-z0-9-]+)\.dll$'

failed=0
fail() { echo "check_dll: $dll: $*" >&2; failed=1; }

headers=$("$objdump" -p "$dll")
"$objdump" -f "$dll" | grep -q "file format $format" ||
  fail "not of format $format: $("$objdump" -f "$dll" | grep 'file format')"

# The names of the export table, between its heading and the next blank line.
exports=$(awk '/\[Ordinal\/Name Pointer\] Table/ {in_table=1; next}
               in_table && NF == 0 {in_table=0}
               in_table {print $NF}' <<<"$headers")
[ "$exports" = mcn_main ] || fail "exports '$(echo $exports)', expected mcn_main only"

imports=$(awk '/DLL Name:/ {print tolower($3)}' <<<"$headers")
[ -n "$imports" ] || fail "no import table found"
for import in $imports; do
  [[ "$import" =~ $system_dlls ]] || fail "imports $import, which is no Windows system DLL"
done

[ $failed -eq 0 ] && echo "check_dll: $dll: $format, exports mcn_main, imports $(echo $imports)"
exit $failed
