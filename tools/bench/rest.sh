#!/usr/bin/env bash
# The whole program at rest, measured from outside: the Release build under an
# Xorg of its own (dummy driver, two outputs, a tray host), a private home with
# setup completed (manual mode at 5000 K, so that the first write shows),
# started as at login. Beside it runs a bare program that only wakes every
# 250 ms (bare_waker.c, built here), measured in the same minutes, and every
# CPU and context-switch figure is also given as a ratio to it. After a 15 s
# warm-up it measures 60 s with no window shown; then it shows the settings
# window (a second start) and closes it, shows the quick controls (a click on
# the tray icon) and closes them, waits until both pages have been let go, and
# measures 60 s again, with the threads that were not there before; last, one
# apply against the bare XRRSetCrtcGamma floor on the same server. One line
# per figure. Run by hand, never in CI:
#   tools/bench/rest.sh [build folder, default build/release]
# It builds, then runs itself in a network namespace whose one interface is
# loopback (scripts/loopback-namespace); run inside one, it uses the build as
# it is. It needs trayer and xdotool for the quick controls.
# TAWNLIT_BENCH_WARM_UP and TAWNLIT_BENCH_WINDOW (seconds) shorten a trial run.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build/release}"

if ! "$root/scripts/loopback-namespace" --check 2>/dev/null; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j 4 --target tawnlit tawnlit_rest_probe tawnlit_rest_first_write >/dev/null
  cc -O2 -o "$build/bare_waker" "$root/tools/bench/bare_waker.c"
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
waker="$build/bare_waker"
[ -x "$waker" ] || cc -O2 -o "$waker" "$root/tools/bench/bare_waker.c"

home="$(mktemp -d /tmp/tawnlit-rest-XXXXXX)"
bus_pid=""
cleanup() {
  if [ -n "${app_pid:-}" ] && kill -0 "$app_pid" 2>/dev/null; then
    kill -TERM "$app_pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
  fi
  [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null || true
  [ -n "${waker_pid:-}" ] && kill "$waker_pid" 2>/dev/null || true
  [ -n "${tray_pid:-}" ] && kill "$tray_pid" 2>/dev/null || true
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

# The tray host, so that the icon is embedded and can be clicked.
trayer --edge top --align left --widthtype request --height 32 --expand false \
  >/dev/null 2>&1 &
tray_pid=$!
sleep 1

"$waker" &
waker_pid=$!

exec {started}< <("$probe" first-gamma "$shim" "$program" --background)
read -r _ app_pid <&"$started"
read -r first_gamma_line <&"$started"

# Samples the process trees under $app_pid and under $waker_pid: CPU time
# (ns), context switches and name of every thread, keyed by thread, and the
# PSS of every process.
sample() {
  python3 - "$1" "$app_pid" "$waker_pid" <<'PY'
import json, os, sys
out, roots = sys.argv[1], [int(p) for p in sys.argv[2:]]
parents = {}
for entry in os.listdir('/proc'):
    if entry.isdigit():
        try:
            fields = open(f'/proc/{entry}/stat').read().rsplit(')', 1)[1].split()
            parents[int(entry)] = int(fields[1])
        except OSError:
            pass
trees = {}
for root in roots:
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
                name = open(f'{base}/comm').read().strip()
                threads[f'{pid}/{tid}'] = [cpu, switches, name]
            for line in open(f'/proc/{pid}/smaps_rollup'):
                if line.startswith('Pss:'):
                    pss[pid] = int(line.split()[1])
        except OSError:
            pass
    trees[str(root)] = {'root': root, 'threads': threads, 'pss': pss, 'processes': len(tree)}
json.dump(trees, open(out, 'w'))
PY
}

# One line per figure of the window between two samples; `$4` names the
# sample taken before any window was shown, whose PSS and threads the figures
# after the windows are held against (empty for the first window).
report() {
  python3 - "$1" "$2" "$3" "$app_pid" "$waker_pid" "$window" "${4:-}" <<'PY'
import json, sys
before, after = (json.load(open(p)) for p in sys.argv[1:3])
label, app, waker, baseline = sys.argv[3], sys.argv[4], sys.argv[5], sys.argv[7]
per_minute = 60 / float(sys.argv[6])

def window(tree_before, tree_after):
    cpu = switches = 0
    for key, (c, s, _) in tree_after['threads'].items():
        c0, s0, _ = tree_before['threads'].get(key, [0, 0, ''])
        cpu += c - c0
        switches += s - s0
    return cpu * per_minute, round(switches * per_minute)

def by_thread(tree_before, tree_after):
    cpu = {}
    for key, (c, _, name) in tree_after['threads'].items():
        pid, tid = key.split('/')
        name = 'main thread' if pid == tid else name
        cpu[name] = cpu.get(name, 0) + (c - tree_before['threads'].get(key, [0, 0, ''])[0]) * per_minute
    return sorted(cpu.items(), key=lambda item: -item[1])

cpu, switches = window(before[app], after[app])
bare_cpu, bare_switches = window(before[waker], after[waker])
tree = after[app]
pss = sum(tree['pss'].values()) / 1024
print(f'{label}: CPU of the process tree per 60 s: {cpu / 1e6:.1f} ms '
      f'(bare 250 ms waker {bare_cpu / 1e6:.1f} ms; ratio {cpu / max(bare_cpu, 1):.2f})')
print(f'{label}: context switches per 60 s: {switches} '
      f'(bare 250 ms waker {bare_switches}; ratio {switches / max(bare_switches, 1):.2f})')
print(f'{label}: CPU by thread name: ' +
      ', '.join(f'{name} {value / 1e6:.1f} ms' for name, value in by_thread(before[app], after[app])))
print(f'{label}: processes / threads: {tree["processes"]} / {len(tree["threads"])}')
print(f'{label}: PSS of the tree / of the main process: '
      f'{pss:.1f} MB / {tree["pss"].get(str(tree["root"]), 0) / 1024:.1f} MB')
if baseline:
    first = json.load(open(baseline))[app]
    first_pss = sum(first['pss'].values()) / 1024
    print(f'{label}: PSS of the tree against before any window: {pss - first_pss:+.1f} MB')
    names = sorted(name for key, (_, _, name) in tree['threads'].items() if key not in first['threads'])
    print(f'{label}: threads that were not there before: {", ".join(names) if names else "none"}')
PY
}

measure() {
  sample "$home/before.json"
  sleep "$window"
  sample "$home/after.json"
  report "$home/before.json" "$home/after.json" "$1" "${2:-}"
}

echo "$first_gamma_line"
sleep "$warm_up"
measure "at rest, no window shown"
cp "$home/after.json" "$home/no_window.json"

# A second start brings the settings window forward; closing it hides it.
"$program" >/dev/null 2>&1 || true
sleep 5
shown="$("$probe" close-windows)"
[ "$shown" -gt 0 ] || echo "the settings window was not shown"
kill -0 "$app_pid" 2>/dev/null || echo "the program ended after the window was closed"

# A click on the tray icon shows the quick controls; closing them hides them.
tray_window="$(xdotool search --classname trayer 2>/dev/null | head -n 1 || true)"
if [ -n "$tray_window" ]; then
  eval "$(xdotool getwindowgeometry --shell "$tray_window")"
  xdotool mousemove --window "$tray_window" $((WIDTH / 2)) $((HEIGHT / 2)) click 1
  sleep 5
  shown="$("$probe" close-windows)"
  [ "$shown" -gt 0 ] || echo "the quick controls were not shown"
else
  echo "no tray host: the quick controls were not shown"
fi
kill -0 "$app_pid" 2>/dev/null || echo "the program ended after the quick controls were closed"
sleep "$release_wait"
measure "at rest, after both windows were shown and closed" "$home/no_window.json"

"$probe" apply
