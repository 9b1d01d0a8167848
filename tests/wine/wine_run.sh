#!/bin/sh
# Runs a Windows program of the build under Wine in the prefix that scripts/wine_tests prepared
# (WINEPREFIX). Exit 77 (a skipped test) with the reason when there is none or wine cannot start.
#     tests/wine/wine_run.sh PROGRAM.exe [ARGUMENTS...]
set -u
export WINEDEBUG=-all
if [ -z "${WINEPREFIX:-}" ] || [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "skipped: no Wine prefix prepared (run through scripts/wine_tests)" >&2
    exit 77
fi
if ! command -v wine >/dev/null 2>&1; then
    echo "skipped: wine is not installed" >&2
    exit 77
fi
exec wine "$@"
