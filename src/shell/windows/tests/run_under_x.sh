#!/bin/sh
# Runs one test executable under wine with an X server and a wine prefix of
# its own, so that wine's notification area, pointer and keyboard belong to
# this test alone. Usage: run_under_x.sh WINE PREFIX_DIR EXE [ARGS...]
set -eu
wine="$1"
prefix="$2"
shift 2

work="$(mktemp -d)"
xvfb_pid=""
cleanup() {
    WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

# Xvfb names the display it found free.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
tries=0
while [ ! -s "$work/display" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ]; then
        echo "Xvfb did not start" >&2
        exit 1
    fi
    sleep 0.1
done
export DISPLAY=":$(cat "$work/display")"
export WINEPREFIX="$prefix" WINEDEBUG=-all
mkdir -p "$prefix"
# No offers to install wine's browser and .NET engines in a fresh prefix.
WINEDLLOVERRIDES="mscoree,mshtml=" wineboot --init >/dev/null 2>&1 || true
status=0
"$wine" "$@" || status=$?
exit "$status"
