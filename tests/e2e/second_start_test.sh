#!/usr/bin/env bash
# A second start of the real program on a data directory it already runs on, under Xvfb. Without
# a session bus the second start loads and writes nothing, names the running program and exits
# non-zero; with one it hands over, the running program's main window comes forward and the
# second start ends, with status 1 and a word on what the running program did not take when it
# came with --automation. A program on another data directory (a start with another HOME) starts
# beside it all along, and a data directory that cannot be prepared ends its start with its error,
# bus or not.
#   second_start_test.sh <marvento>
set -euo pipefail
program=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  # The programs' web processes may still be leaving their caches a moment after them.
  rm -rf "$work" 2>/dev/null || { sleep 1; rm -rf "$work"; }
}
trap cleanup EXIT
fail() {
  echo "$1" >&2
  for out in "$work"/*.out; do [ -f "$out" ] && { echo "--- $(basename "$out")" >&2; tail -20 "$out" >&2; }; done
  exit 1
}

source "$here/../../scripts/own_display.sh"
source "$here/../support/time.sh"
own_display 140
if [ -n "$own_display_pid" ]; then pids+=("$own_display_pid"); fi
export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 GTK_A11Y=none
cd "$work"

# A session bus of the test's own: it starts no services and goes with the test.
cat >"$work/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$work/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
dbus-daemon --config-file="$work/bus.conf" --nofork --print-address=3 3>"$work/bus.address" 2>"$work/bus.out" &
pids+=($!)
wait_until 60 test -s "$work/bus.address" || fail "the session bus did not start"
bus=$(head -1 "$work/bus.address")

# run NAME BUS ARGS...: becomes the program with the home NAME, its data, logs and caches at their
# defaults below it (or its data below $data_home when that is set), so that a run started in the
# background has the program's process id.
run() {
  local name=$1 address=$2
  shift 2
  mkdir -p "$work/$name"
  local data=(-u XDG_DATA_HOME)
  if [ -n "${data_home:-}" ]; then data=("XDG_DATA_HOME=$data_home"); fi
  exec env -u XDG_STATE_HOME -u XDG_CACHE_HOME -u XDG_CONFIG_HOME "${data[@]}" HOME="$work/$name" \
    DBUS_SESSION_BUS_ADDRESS="$address" "$program" "$@"
}
# start NAME BUS ARGS...: a second start in the foreground, up to the time limit; $data_home as
# for run. Its output goes to $work/NAME.out, its status to $status.
start() {
  local name=$1 address=$2
  shift 2
  status=0
  timeout "$(ceiling_seconds 120)" bash -c "$(declare -f run); work='$work' program='$program' \
    data_home='${data_home:-}' run '$name' '$address' $*" >"$work/$name.out" 2>&1 || status=$?
}
data_dir() { echo "$work/$1/.local/share/com.halvik.marvento"; }
log_file() { echo "$work/$1/.local/state/com.halvik.marvento/logs/desktop.log"; }

# The programs' windows among the display's toplevels, top first (xwininfo's order), as
# "<window> <pid>"; GTK's 1x1 leader windows are skipped.
stacking() {
  xwininfo -root -children 2>/dev/null |
    awk '/^ +0x[0-9a-f]+ "Marvento":/ { split($0, a, ")  "); split(a[2], g, /[x+]/); if (g[1] * g[2] > 1) print $1 }' |
    while read -r id; do
      echo "$id $(xprop -id "$id" _NET_WM_PID 2>/dev/null | awk '{ print $3 }')"
    done
}
window_of() { stacking | awk -v pid="$1" '$2 == pid { print $1; exit }'; }
has_window() { [ -n "$(window_of "$1")" ]; }
started() { grep -q "Starting Marvento desktop app. debug=" "$(log_file "$1")" 2>/dev/null; }

# The first program, with a store of its own, and one on another data directory: a start with
# another HOME, whose default data directory is another directory.
mkdir -p "$(data_dir one)"
printf '[]' >"$(data_dir one)/accounts.json"
run one "$bus" >"$work/first.out" 2>&1 &
first=$!
pids+=("$first")
wait_until 120 has_window "$first" || fail "the first program showed no window"
wait_until 120 started one || fail "the first program did not start"
run two "$bus" >"$work/other.out" 2>&1 &
other=$!
pids+=("$other")
wait_until 120 has_window "$other" || fail "a program on another data directory showed no window"
wait_until 120 started two || fail "the program on another data directory did not start"

# What a start of its own would clear away, to show that the second starts clear nothing.
printf 'cookies' >"$(data_dir one)/.accounts.json.tmp-Ab12Cd"
untouched() {
  local dir
  dir=$(data_dir one)
  [ "$(stat -c '%s %Y %i' "$dir/accounts.json")" = "$stores" ] || { echo "accounts.json changed"; return 1; }
  [ -f "$dir/.accounts.json.tmp-Ab12Cd" ] || { echo "the first program's directory was swept"; return 1; }
  [ "$(cat "$dir/marvento.lock")" = "$first" ] || { echo "the lock file names $(cat "$dir/marvento.lock")"; return 1; }
  [ "$(grep -c "Starting Marvento desktop app" "$(log_file one)")" = 1 ] || { echo "a second start line was logged"; return 1; }
}
stores=$(stat -c '%s %Y %i' "$(data_dir one)/accounts.json")

# 1. No session bus: the second start refuses.
start one disabled:
[ "$status" != 0 ] && [ "$status" != 124 ] || fail "the second start without a bus ended with status $status"
grep -qF "Marvento is already running with the data directory $(data_dir one) (process $first)." "$work/one.out" ||
  fail "the refusal does not name the running program"
why=$(untouched) || fail "the refused second start touched the data directory: $why"
echo "no session bus: refused with status $status: $(head -1 "$work/one.out")"

# 2. With the bus: a start on the same directory, by another HOME and XDG_DATA_HOME, hands over
# and the first program's window comes forward.
before=$(stacking)
[ "$(awk '{ print $2 }' <<<"$before" | head -1)" = "$other" ] || fail "the later program's window is not on top: $before"
data_home="$work/one/.local/share" start elsewhere "$bus"
[ "$status" = 0 ] || fail "the second start with a bus ended with status $status"
grep -q "its window was brought forward" "$work/elsewhere.out" || fail "the second start did not say it handed over"
forward() { [ "$(stacking | awk '{ print $2 }' | head -1)" = "$first" ]; }
wait_until 60 forward || fail "the first program's window did not come forward: $(stacking)"
heard() { grep -c "A second start on this data directory brought the main window forward." "$work/first.out"; }
wait_until 60 test "$(heard)" = 1 || fail "the first program did not hear of the second start"
why=$(untouched) || fail "the handed-over second start touched the data directory: $why"
kill -0 "$first" && kill -0 "$other" || fail "a program ended"
echo "session bus: handed over; the first program's window is on top"

# 3. A start with --automation hands over too, but the running program cannot take the switch: the
# start says so and ends with status 1, so that whoever asked for automation knows it has none.
start one "$bus" --automation
[ "$status" = 1 ] || fail "the handed-over start with --automation ended with status $status"
grep -q "its window was brought forward" "$work/one.out" || fail "the start with --automation did not hand over"
grep -qF "The running program did not take --automation:" "$work/one.out" ||
  fail "the start with --automation did not say the switch was not taken"
wait_until 60 test "$(heard)" = 2 || fail "the first program did not hear of the start with --automation"
why=$(untouched) || fail "the start with --automation touched the data directory: $why"
echo "session bus, --automation: $(grep -F "did not take" "$work/one.out")"

# 4. A data directory that cannot be prepared is the start's end, bus or not: it hands over to no
# program.
printf 'x' >"$work/plain-file"
long="/$(printf 'x%.0s' $(seq 1 4200))"
for case in "$work/plain-file|Not a directory" "$long|File name too long"; do
  for address in "$bus" disabled:; do
    data_home=${case%%|*} start one "$address"
    [ "$status" = 1 ] || fail "a start on an unpreparable data directory (${case#*|}) ended with status $status"
    grep -qF "Failed to prepare the app data directory: ${case#*|}" "$work/one.out" ||
      fail "a start on an unpreparable data directory did not end with its error: $(cat "$work/one.out")"
    ! grep -q "brought forward" "$work/one.out" || fail "a start on an unpreparable data directory handed over"
  done
done
[ "$(heard)" = 2 ] || fail "a start on an unpreparable data directory reached the first program"
why=$(untouched) || fail "a start on an unpreparable data directory touched the data directory: $why"
kill -0 "$first" && kill -0 "$other" || fail "a program ended"
echo "unpreparable data directories: each ended with its error and status 1"
