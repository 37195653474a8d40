#!/usr/bin/env bash
# The whole program at rest, measured from outside: the Release build under an
# Xorg of its own (dummy driver, two outputs), a private home with setup
# completed (manual mode at 5000 K, so that the first write shows), started as
# at login. After a 15 s warm-up it measures 60 s with no window shown, then
# shows and closes the settings window, waits until its page has been let go,
# and measures 60 s again; last, one apply against the bare XRRSetCrtcGamma
# floor on the same server. One line per figure. Run by hand, never in CI:
#   tools/bench/rest.sh [build folder, default build/release]
# It builds, then runs itself in a network namespace whose one interface is
# loopback (scripts/loopback-namespace); run inside one, it uses the build as
# it is.
# TAWNLIT_BENCH_WARM_UP and TAWNLIT_BENCH_WINDOW (seconds) shorten a trial run.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build/release}"

if ! "$root/scripts/loopback-namespace" --check 2>/dev/null; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j 8 --target tawnlit tawnlit_rest_probe tawnlit_rest_first_write >/dev/null
  exec "$root/scripts/loopback-namespace" "$root/tools/bench/rest.sh" "$build"
fi

warm_up="${TAWNLIT_BENCH_WARM_UP:-15}"
window="${TAWNLIT_BENCH_WINDOW:-60}"
# How long the shell keeps a hidden window's page before letting it go, with
# a margin.
release_wait=40
program="$build/tawnlit"
probe="$build/display/tawnlit_rest_probe"
shim="$build/display/libtawnlit_rest_first_write.so"

home="$(mktemp -d /tmp/tawnlit-rest-XXXXXX)"
bus_pid=""
cleanup() {
  if [ -n "${app_pid:-}" ] && kill -0 "$app_pid" 2>/dev/null; then
    kill -TERM "$app_pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
  fi
  [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null || true
  if [ -n "${XORG_PID:-}" ]; then
    exec {XORG[1]}>&- || true
    wait "$XORG_PID" 2>/dev/null || true
  fi
  rm -rf "$home"
}
trap cleanup EXIT

coproc XORG { "$probe" serve; }
read -r -u "${XORG[0]}" display
export DISPLAY="$display"

mkdir -p "$home/config/app.tawnlit.desktop" "$home/cache" "$home/data"
cat >"$home/config/app.tawnlit.desktop/preferences.json" <<'EOF'
{
  "completedSetup": true,
  "mode": "manual",
  "manual": {"kelvin": 5000.0, "brightness": 1.0, "redNight": false, "redOnly": false},
  "pausedUntilResume": false
}
EOF
read -r bus_address bus_pid < <(dbus-daemon --session --fork --print-address=1 --print-pid=1 | paste -sd ' ')
export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
  XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home" DBUS_SESSION_BUS_ADDRESS="$bus_address" \
  GDK_BACKEND=x11 NO_AT_BRIDGE=1 LANG=C.UTF-8 TZ=UTC

exec {started}< <("$probe" first-gamma "$shim" "$program" --background)
read -r _ app_pid <&"$started"
read -r first_gamma_line <&"$started"

# Samples the process tree under $app_pid: CPU time (ns) and context switches
# of every thread, keyed by thread, and the PSS of every process.
sample() {
  python3 - "$app_pid" "$1" <<'PY'
import json, os, sys
root, out = int(sys.argv[1]), sys.argv[2]
parents = {}
for entry in os.listdir('/proc'):
    if entry.isdigit():
        try:
            fields = open(f'/proc/{entry}/stat').read().rsplit(')', 1)[1].split()
            parents[int(entry)] = int(fields[1])
        except OSError:
            pass
tree = [root]
for pid in tree:
    tree.extend(p for p, parent in parents.items() if parent == pid)
threads, pss = {}, {}
for pid in tree:
    try:
        for tid in os.listdir(f'/proc/{pid}/task'):
            base = f'/proc/{pid}/task/{tid}'
            cpu = int(open(f'{base}/schedstat').read().split()[0])
            switches = 0
            for line in open(f'{base}/status'):
                if line.startswith(('voluntary_ctxt_switches', 'nonvoluntary_ctxt_switches')):
                    switches += int(line.split()[1])
            threads[f'{pid}/{tid}'] = [cpu, switches]
        for line in open(f'/proc/{pid}/smaps_rollup'):
            if line.startswith('Pss:'):
                pss[pid] = int(line.split()[1])
    except OSError:
        pass
json.dump({'root': root, 'threads': threads, 'pss': pss, 'processes': len(tree)}, open(out, 'w'))
PY
}

report() {
  python3 - "$1" "$2" "$3" <<'PY'
import json, sys
label = sys.argv[3]
before, after = (json.load(open(p)) for p in sys.argv[1:3])
cpu = switches = 0
for key, (c, s) in after['threads'].items():
    c0, s0 = before['threads'].get(key, [0, 0])
    cpu += c - c0
    switches += s - s0
print(f'{label}: CPU of the process tree per 60 s: {cpu / 1e6:.1f} ms')
print(f'{label}: context switches per 60 s: {switches}')
print(f'{label}: processes / threads: {after["processes"]} / {len(after["threads"])}')
print(f'{label}: PSS of the tree / of the main process: '
      f'{sum(after["pss"].values()) / 1024:.1f} MB / {after["pss"].get(str(after["root"]), 0) / 1024:.1f} MB')
PY
}

measure() {
  sample "$home/before.json"
  sleep "$window"
  sample "$home/after.json"
  report "$home/before.json" "$home/after.json" "$1"
}

echo "$first_gamma_line"
sleep "$warm_up"
measure "at rest, no window shown"

# A second start brings the settings window forward; closing it hides it.
"$program" >/dev/null 2>&1 || true
sleep 5
"$probe" close-windows
kill -0 "$app_pid" 2>/dev/null || echo "the program ended after the window was closed"
sleep "$release_wait"
measure "at rest, after the settings window was shown and closed"

"$probe" apply
