#!/bin/sh
# kestrine-cli.exe under Wine against a native orvane-sim on loopback, the server taken from the
# server list in the Wine registry (written here with reg add): `call` and `orders` print what
# the native kestrine-cli prints for the same requests. The options this build goes without say
# so. Needs the native build (KESTRINE_BINARY_DIR) for orvane-sim and the native kestrine-cli.
#     tests/wine/cli_wine_test.sh KESTRINE-CLI.EXE
set -u
exe=${1:?kestrine-cli.exe}
here=$(dirname "$0")
native=${KESTRINE_BINARY_DIR:-}
if [ -z "$native" ] || [ ! -x "$native/sim/orvane-sim" ] || [ ! -x "$native/cli/kestrine-cli" ]; then
    echo "skipped: no native build with orvane-sim and kestrine-cli (set KESTRINE_BINARY_DIR)" >&2
    exit 77
fi
if [ -z "${WINEPREFIX:-}" ] || [ ! -f "$WINEPREFIX/system.reg" ] || ! command -v wine >/dev/null; then
    echo "skipped: no Wine prefix prepared (run through scripts/wine_tests)" >&2
    exit 77
fi
export WINEDEBUG=-all
work=$(mktemp -d)
sim_pid=
key='HKCU\Software\Orvane\Broker\Servers'
cleanup() {
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
    wine reg delete "$key" /f >/dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

"$native/sim/orvane-sim" --init-demo --data "$work/demo.db" >/dev/null || fail "no demo data"
"$native/sim/orvane-sim" --port 0 --data "$work/demo.db" >"$work/sim.out" 2>&1 &
sim_pid=$!
port=
for _ in $(seq 50); do
    port=$(sed -n 's/^orvane-sim listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/sim.out")
    [ -n "$port" ] && break
    sleep 0.1
done
[ -n "$port" ] || fail "orvane-sim did not start: $(cat "$work/sim.out")"

# The one entry of the list, as the Add Server window writes it.
wine reg add "$key" /v "127.0.0.1,$port" /t REG_SZ /d "" /f >/dev/null || fail "reg add"

export KESTRINE_ACCESS_CODE=DEMO1PAT KESTRINE_VERIFY_CODE=PATVERIFY1
unset KESTRINE_SERVER
# The console's text mode ends Windows lines with CR LF; the rows are compared without it.
windows() {
    wine "$exe" "$@" </dev/null 2>"$work/err" | tr -d '\r'
}
linux() {
    "$native/cli/kestrine-cli" --server "127.0.0.1:$port" "$@" </dev/null 2>/dev/null
}
# kestrine-cli COMMAND [OPTIONS]: the command comes first, then the server.
both() {
    command=$1
    shift
    windows "$command" "$@" >"$work/windows.out" || fail "kestrine-cli.exe $command: $(cat "$work/err")"
    "$native/cli/kestrine-cli" "$command" --server "127.0.0.1:$port" "$@" </dev/null \
        >"$work/linux.out" 2>/dev/null || fail "kestrine-cli $command"
}

both call --context "KWYHL GUI" "YQS GET USER INFO"
grep -qx 'PLAIN,PAT' "$work/windows.out" || fail "call: no user in $(cat "$work/windows.out")"
cmp -s "$work/windows.out" "$work/linux.out" || fail "call differs: $(diff "$work/linux.out" "$work/windows.out")"

# Dates are written in each system's own short date format, so the date column is held apart:
# every other cell must match, and every row have a date.
both orders --from 2018-07-01 --to 2018-10-08
rows=$(wc -l <"$work/windows.out")
[ "$rows" -gt 10 ] || fail "orders: only $rows lines"
cut -f1,3- "$work/windows.out" >"$work/windows.cells"
cut -f1,3- "$work/linux.out" >"$work/linux.cells"
cmp -s "$work/windows.cells" "$work/linux.cells" ||
    fail "orders differ: $(diff "$work/linux.cells" "$work/windows.cells" | head)"
[ "$(cut -f2 "$work/windows.out" | grep -c '[0-9]')" -eq $((rows - 1)) ] || fail "orders: a row without a date"

# What this build goes without says so, and nothing is fetched.
windows orders --from 2018-07-01 --to 2018-07-02 --xlsx "$work/x.xlsx" >/dev/null
grep -q -- '--xlsx is not available in this build' "$work/err" || fail "--xlsx: $(cat "$work/err")"
windows call --token-sign-on "YQS GET USER INFO" >/dev/null
grep -q -- '--token-sign-on is not available in this build' "$work/err" ||
    fail "--token-sign-on: $(cat "$work/err")"
echo "kestrine-cli.exe: call and orders as natively, over the server list in the registry"
