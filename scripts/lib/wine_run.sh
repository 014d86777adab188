#!/usr/bin/env bash
# Runs one x86_64 Windows program under wine with wine's own output off. CTest
# calls it as the Windows build's emulator. The prefix is WINEPREFIX when the
# caller made one (scripts/test makes a fresh one per test run); otherwise a
# fresh temporary prefix for this one program, removed afterwards.
set -euo pipefail
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=$(command -v wine64 || true)
[ -n "$wine" ] || wine=/usr/lib/wine/wine64
if [ -z "${WINEPREFIX:-}" ]; then
  WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/qor-wine.XXXXXX")
  export WINEPREFIX
  trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$WINEPREFIX"' EXIT
  "$wine" wineboot -i >/dev/null 2>&1
fi
"$wine" "$@"
