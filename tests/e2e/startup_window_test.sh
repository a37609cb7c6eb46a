#!/usr/bin/env bash
# The main window for real, under Xvfb: the program starts with its XDG directories in a
# temporary folder; its window is titled "Marvento", 1440 x 960 and shows the 32 x 32 icon; its first page is the one
# served for "/web", and what it shows renders. Leaves main-window.png in the output directory.
# In remote sign-in mode the embedded page hands the window to the hosted copy at the service
# origin, so the local web service is started there when the build points at it.
#   startup_window_test.sh <marvento> <startup probe> <output dir> [service origin] [source dir]
set -euo pipefail
program=$(realpath "$1") probe=$(realpath "$2") out=$(realpath -m "$3")
origin=${4:-} source=${5:-}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  # The program's web processes may go on writing their caches for a moment after it ended.
  for _ in $(seq 100); do rm -rf "$work" 2>/dev/null && return 0; sleep 0.2; done
  rm -rf "$work"
}
trap cleanup EXIT

source "$here/../../scripts/own_display.sh"
source "$here/../support/time.sh"
own_display 120
if [ -n "$own_display_pid" ]; then pids+=("$own_display_pid"); fi
export XDG_DATA_HOME=$work/data XDG_STATE_HOME=$work/state XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config
export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
# No session bus of its own: one started for the program would outlive the test on the display it
# shares, and so would the accessibility bus it leads to, in a folder removed at the end.
export DBUS_SESSION_BUS_ADDRESS=disabled: GTK_A11Y=none
cd "$work"

if [[ "$origin" =~ ^http://(127\.[0-9]+\.[0-9]+\.[0-9]+):([0-9]+)$ ]] && [ -f "$source/service/src/main.js" ]; then
  host=${BASH_REMATCH[1]} port=${BASH_REMATCH[2]}
  if ! (exec 3<>"/dev/tcp/$host/$port") 2>/dev/null; then
    [ -d "$source/service/node_modules" ] || { echo "the local web service has no node_modules: run scripts/setup.sh" >&2; exit 1; }
    site=()
    if [ -f "$source/web/out/index.html" ]; then site=(--site "$source/web/out"); fi
    node "$source/service/src/main.js" --data-dir "$work/service" "${site[@]}" --host "$host" --port "$port" \
      >"$work/service.out" 2>&1 &
    pids+=($!)
    wait_for_port "$host" "$port" 60 || { cat "$work/service.out" >&2; echo "the local web service did not start" >&2; exit 1; }
  fi
fi

# 1. What the page sees, from the program's own assembly with an observer on the main window.
MARVENTO_PROBE_HOLD_MS=0 timeout "$(ceiling_seconds 120)" "$probe" >"$work/probe.out" 2>"$work/probe.err" || {
  cat "$work/probe.err" >&2; echo "the probe failed" >&2; exit 1; }
python3 - "$work/probe.out" <<'PY'
import json, sys
line = next(l for l in open(sys.argv[1]) if l.startswith("{"))
report = json.loads(line)
facts = report["facts"] or {}
print("probe:", line.strip())
problems = []
if report["url"] != "app://localhost/web": problems.append(f"committed URL {report['url']}")
if (facts.get("width"), facts.get("height")) != (1440, 960): problems.append(f"viewport {facts.get('width')}x{facts.get('height')}")
if facts.get("href") != "app://localhost/web": problems.append(f"location {facts.get('href')}")
if facts.get("bridge") != "object": problems.append("no bridge on the page")
if not facts.get("text"): problems.append("the page shows no text")
if problems: sys.exit("main window page: " + "; ".join(problems))
PY

# 2. The real program: its window as the X server sees it, and a screenshot of it.
"$program" >"$work/program.out" 2>&1 &
program_pid=$!
pids+=("$program_pid")
# The toplevel is mapped at its size a moment after it exists; GTK's 1x1 leader window is skipped,
# and so are windows of other programs on the same display (tests may run side by side).
window="" width="" height=""
program_window() {
  while read -r id w h; do
    if xprop -id "$id" _NET_WM_PID 2>/dev/null | grep -q "= ${program_pid}\$"; then
      window=$id width=$w height=$h
      return 0
    fi
  done < <(xwininfo -root -tree 2>/dev/null |
    awk '/"Marvento":/ { split($0, a, ")  "); split(a[2], g, /[x+]/); if (g[1] * g[2] > 1) print $1, g[1], g[2] }')
  return 1
}
wait_until 30 program_window || true
if [ -z "$window" ]; then cat "$work/program.out" >&2; echo "no window titled Marvento appeared" >&2; exit 1; fi
title=$(xprop -id "$window" _NET_WM_NAME WM_NAME 2>/dev/null | head -1)
echo "window $window: ${width}x${height}, $title"
[ "$width" = 1440 ] && [ "$height" = 960 ] || { echo "window size ${width}x${height}, expected 1440x960" >&2; exit 1; }
grep -q '"Marvento"' <<<"$title" || { echo "window title: $title" >&2; exit 1; }
# The program's own 32 x 32 icon, set as every window's default (xprop draws _NET_WM_ICON).
icon=$(xprop -id "$window" _NET_WM_ICON 2>/dev/null | head -1)
grep -q 'Icon (32 x 32)' <<<"$icon" || { echo "window icon: ${icon:-none}" >&2; exit 1; }

# Check the picture until it shows a rendered page.
rendered() {
  sleep 0.4
  import -window "$window" -depth 8 "PNG24:$out/main-window.png" 2>/dev/null &&
    python3 "$here/png_check.py" "$out/main-window.png" 1440 960
}
wait_until 30 rendered || { echo "the main window never showed a rendered page" >&2; exit 1; }
grep -q "Starting Marvento desktop app. debug=" "$XDG_STATE_HOME/com.halvik.marvento/logs/desktop.log" || {
  echo "no start line in the log" >&2; exit 1; }
echo "main window checks passed; screenshot in $out/main-window.png"
