#!/usr/bin/env bash
# The web user interface in the program's main window, under Xvfb: the local web service runs
# on the build's service origin with the exported site; the window probe walks the pages
# (hand-over from the embedded "/web", gate, sign-up, workbench; then, in the program started
# again on the same data, the workbench without signing in, quick-fill, landing, sign-out) and
# this script takes a screenshot of the window at each of its "shot" lines.
#   pages_window_test.sh <window probe> <service origin> <source dir> <output dir>
# Exits 77 (skipped) when another process already listens on the service origin.
set -euo pipefail
probe=$(realpath "$1") origin=$2 source=$(realpath "$3") out=$(realpath -m "$4")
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

if [[ ! "$origin" =~ ^http://(127\.[0-9]+\.[0-9]+\.[0-9]+):([0-9]+)$ ]]; then
  echo "skipped: the service origin $origin is not the local web service" >&2; exit 77
fi
host=${BASH_REMATCH[1]} port=${BASH_REMATCH[2]}
if (exec 3<>"/dev/tcp/$host/$port") 2>/dev/null; then
  echo "skipped: something already listens on $origin" >&2; exit 77
fi
[ -f "$source/web/out/web.html" ] || { echo "no export in $source/web/out" >&2; exit 1; }

node "$source/service/src/main.js" --data-dir "$work/service" --site "$source/web/out" --host "$host" --port "$port" \
  >"$work/service.log" 2>&1 &
pids+=($!)
source "$here/../support/time.sh"
wait_for_port "$host" "$port" 60 || { cat "$work/service.log" >&2; echo "the local web service did not start" >&2; exit 1; }

source "$here/../../scripts/own_display.sh"
own_display 140
if [ -n "$own_display_pid" ]; then pids+=("$own_display_pid"); fi
export XDG_DATA_HOME=$work/data XDG_STATE_HOME=$work/state XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config
export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
# No session bus of its own: one started for the program would outlive the test on the display it
# shares, and so would the accessibility bus it leads to, in a folder removed at the end.
export DBUS_SESSION_BUS_ADDRESS=disabled: GTK_A11Y=none
cd "$work"

main_window() {
  xwininfo -root -tree 2>/dev/null |
    awk '/"Marvento":/ { split($0, a, ")  "); split(a[2], g, /[x+]/); if (g[1] * g[2] > 1) { print $1; exit } }'
}

# One run of the probe; its first page load and its "done" line end up in first_load and done.
walk() {
  first_load="" done=""
  # Each of the probe's waits has its own ceiling; this one only ends a probe that hangs.
  coproc PROBE { timeout "$(ceiling_seconds 600)" "$probe" "$@" 2>>"$work/probe.err"; }
  local probe_pid=$PROBE_PID line name window
  while IFS= read -r line <&"${PROBE[0]}"; do
    echo "probe: $line"
    case "$line" in
      '{"loaded":'*) [ -n "$first_load" ] || first_load=$line ;;
      '{"shot":'*)
        name=$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["shot"])' "$line")
        window=$(main_window)
        import -window "$window" -depth 8 "PNG24:$out/$name.png" 2>/dev/null || echo "no screenshot of $name" >&2
        python3 "$here/png_check.py" "$out/$name.png" 1440 960 >/dev/null || echo "screenshot $name looks empty" >&2
        echo ok >&"${PROBE[1]}"
        ;;
      '{"done":'*) done=$line ;;
    esac
  done
  wait "$probe_pid" || true
  [ "$first_load" = '{"loaded":"app://localhost/web"}' ] || { echo "first page: $first_load" >&2; exit 1; }
  [ "$done" = '{"done":true}' ] || { cat "$work/probe.err" >&2; echo "the walk through the pages failed" >&2; exit 1; }
}

walk
# The program ends with its main window; started again, the web sign-in must still be there.
walk restart
echo "main window pages passed; screenshots in $out"
