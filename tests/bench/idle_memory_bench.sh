#!/usr/bin/env bash
# Idle memory: the program against the floor (a bare WebKitGTK program, marvento-startup-floor
# with an address) on the same page in a window of the same size. Each run starts one of them
# with fresh XDG directories, waits until it has settled and sums the PSS of its process and
# every process below it (the WebKit web, network and any other helper processes). The two
# alternate, one at a time, so that neither shares pages with the other; prints every run per
# process and the medians side by side with their ratio.
#
# The program's main window hands over from its embedded site to the hosted copy at the service
# origin; the floor opens that page there directly. The local web service serves the export, so
# the build needs the web user interface (configured with -DMARVENTO_WEB=ON).
#
#   idle_memory_bench.sh <build dir> [runs (5)] [settle seconds (30)] [other marvento]
# A fourth argument names another build's program (an earlier version, say), measured in the
# same alternation.
# Starts its own Xvfb when there is no display. PSS shares a library's pages among every process
# on the machine that maps them, so other WebKit programs running meanwhile lower both figures.
set -euo pipefail
build=$(realpath "$1")
runs=${2:-5}
settle=${3:-30}
other=${4:+$(realpath "$4")}
source_dir=$(cd "$(dirname "$0")/../.." && pwd)

# The outer call wraps the bench in a network namespace of its own (the service's port is then
# private) and a private session bus (the portals GTK starts go with it), and removes the
# work folder once both are gone.
if [ -z "${MARVENTO_IDLE_BENCH_WORK:-}" ]; then
  work=$(mktemp -d)
  wrap=()
  if unshare --net true 2>/dev/null; then wrap=(unshare --net bash -c 'ip link set lo up && exec "$@"' bench); fi
  if command -v dbus-run-session >/dev/null; then wrap+=(dbus-run-session --); fi
  status=0
  # The session bus and the portals it starts talk on standard error: only the bench's own lines
  # are shown, and the rest when it fails.
  MARVENTO_IDLE_BENCH_WORK=$work "${wrap[@]}" bash "$0" "$build" "$runs" "$settle" ${other:+"$other"} 2>"$work/stderr" || status=$?
  if [ "$status" -ne 0 ]; then tail -n 40 "$work/stderr" >&2; else grep '^idle bench:' "$work/stderr" >&2 || true; fi
  sleep 1
  rm -rf "$work" 2>/dev/null || echo "idle bench: left $work behind (a mount in it is still busy)" >&2
  exit "$status"
fi
work=$MARVENTO_IDLE_BENCH_WORK

origin=$(sed -n 's/^MARVENTO_SERVICE_ORIGIN:STRING=//p' "$build/CMakeCache.txt")
if ! [[ "$origin" =~ ^http://(127\.[0-9]+\.[0-9]+\.[0-9]+):([0-9]+)$ ]]; then
  echo "idle bench: the build's service origin ($origin) is not a local one" >&2
  exit 2
fi
host=${BASH_REMATCH[1]} port=${BASH_REMATCH[2]}
if [ ! -f "$source_dir/web/out/index.html" ] || ! grep -q '^MARVENTO_WEB:BOOL=ON' "$build/CMakeCache.txt"; then
  echo "idle bench: needs the web user interface: configure with -DMARVENTO_WEB=ON and build" >&2
  exit 2
fi
page="$origin/web"

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

source "$source_dir/scripts/own_display.sh"
own_display 140
if [ -n "$own_display_pid" ]; then pids+=("$own_display_pid"); fi
export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1

if ! (exec 3<>"/dev/tcp/$host/$port") 2>/dev/null; then
  node "$source_dir/service/src/main.js" --data-dir "$work/service" --site "$source_dir/web/out" \
    --host "$host" --port "$port" >"$work/service.out" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do (exec 3<>"/dev/tcp/$host/$port") 2>/dev/null && break; sleep 0.2; done
fi
(exec 3<>"/dev/tcp/$host/$port") 2>/dev/null || { echo "idle bench: the web service did not start" >&2; exit 1; }

# Starts a command with fresh XDG directories, waits `settle` seconds and prints one JSON line
# of the PSS (KiB) of its process tree, then ends it and waits until every process is gone.
measure() {
  local home="$work/$1"
  shift
  mkdir -p "$home"
  (
    cd "$home"
    export XDG_DATA_HOME="$home/data" XDG_STATE_HOME="$home/state" XDG_CACHE_HOME="$home/cache"
    export XDG_CONFIG_HOME="$home/config"
    exec "$@" >"$home/out" 2>&1
  ) &
  local root=$!
  local line
  line=$(python3 - "$root" "$settle" "$source_dir/tests/bench" <<'PY'
import json, os, sys, time

root, settle = int(sys.argv[1]), float(sys.argv[2])
sys.path.insert(0, sys.argv[3])
from proc_tree import descendants, pss_kib
time.sleep(settle)

found = []
for pid in descendants(root):
    try:
        argv0 = open(f"/proc/{pid}/cmdline", "rb").read().split(b"\0")[0].decode(errors="replace")
    except OSError:
        continue
    pss = pss_kib(pid)
    if pss is None:
        continue
    name = os.path.basename(argv0)
    role = "ui" if pid == root else {"WebKitWebProcess": "web", "WebKitNetworkProcess": "network",
                                     "WebKitGPUProcess": "gpu"}.get(name, name)
    found.append({"role": role, "kib": pss, "pid": pid})
print(json.dumps(found))
PY
)
  echo "$line"
  kill "$root" 2>/dev/null || true
  wait "$root" 2>/dev/null || true
  # The WebKit processes leave when their UI process is gone; the next run starts without them.
  local pid
  for pid in $(echo "$line" | python3 -c 'import json, sys; print(*[p["pid"] for p in json.load(sys.stdin)])'); do
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$pid" 2>/dev/null; then kill -9 "$pid" 2>/dev/null || true; fi
  done
}

results="$work/results"
: >"$results"
for i in $(seq "$runs"); do
  echo "program $(measure "program-$i" "$build/marvento")" >>"$results"
  echo "floor $(measure "floor-$i" "$build/marvento-startup-floor" "$page")" >>"$results"
  if [ -n "$other" ]; then echo "other $(measure "other-$i" "$other")" >>"$results"; fi
  if ! grep -rqs "Redirecting the desktop shell" "$work/program-$i/state"; then
    echo "idle bench: the program's main window did not hand over to $origin" >&2
    exit 1
  fi
  tail -n "$([ -n "$other" ] && echo 3 || echo 2)" "$results" | python3 -c '
import json, sys
for line in sys.stdin:
    who, data = line.split(" ", 1)
    procs = sorted(json.loads(data), key=lambda p: (p["role"] != "ui", -p["kib"]))
    print(f"run '"$i"' {who:8}", ", ".join(f"{p['"'"'role'"'"']} {p['"'"'kib'"'"'] / 1024:.1f}" for p in procs),
          f"= {sum(p['"'"'kib'"'"'] for p in procs) / 1024:.1f} MiB")
'
done

python3 - "$results" "$page" "$settle" <<'PY'
import json, statistics, sys

runs = {"program": [], "floor": [], "other": []}
for line in open(sys.argv[1]):
    who, data = line.split(" ", 1)
    runs[who].append(json.loads(data))

def summary(samples):
    # Per role, the n-th largest process of that role across runs, then the median of each.
    roles = {}
    for procs in samples:
        by_role = {}
        for p in procs:
            by_role.setdefault(p["role"], []).append(p["kib"])
        for role, values in by_role.items():
            for rank, value in enumerate(sorted(values, reverse=True)):
                roles.setdefault((role, rank), []).append(value)
    order = {"ui": 0, "web": 1, "network": 2}
    parts = sorted(roles.items(), key=lambda item: (order.get(item[0][0], 3), item[0]))
    total = statistics.median(sum(p["kib"] for p in procs) for procs in samples)
    text = ", ".join(f"{role}{'' if rank == 0 else f' #{rank + 1}'} {statistics.median(v) / 1024:.1f}"
                     f"{'' if len(v) == len(samples) else f' (in {len(v)} of {len(samples)} runs)'}"
                     for (role, rank), v in parts)
    return total, text

p_total, p_text = summary(runs["program"])
f_total, f_text = summary(runs["floor"])
print(f"idle PSS after {sys.argv[3]} s on {sys.argv[2]}, median of {len(runs['program'])} alternating runs (MiB):")
print(f"  program {p_total / 1024:7.1f}   ({p_text})")
print(f"  floor   {f_total / 1024:7.1f}   ({f_text})")
print(f"  ratio   {p_total / f_total:7.3f}")
if runs["other"]:
    o_total, o_text = summary(runs["other"])
    print(f"  other   {o_total / 1024:7.1f}   ({o_text})")
    print(f"  ratio   {o_total / f_total:7.3f}")
PY
