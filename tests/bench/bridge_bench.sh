#!/bin/sh
# Bridge round trips: the shell against the minimal WebKitGTK floor, alternating runs in one
# session; prints every run and the medians with their ratio. A third argument names another
# build's marvento_shell_e2e (an earlier version, say), measured in the same alternation.
# Usage: bridge_bench.sh <build dir> [runs] [other marvento_shell_e2e]
#   (needs a display; wrap in xvfb-run without one)
set -eu
build=$1
runs=${2:-5}
other=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
export XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" XDG_STATE_HOME="$work/state" XDG_CONFIG_HOME="$work/config"
shell_runs=""
floor_runs=""
other_runs=""
measure() { "$1" bench "$work/shell" | sed -n 's/^bridge_us_per_call //p'; }
i=0
while [ "$i" -lt "$runs" ]; do
  s=$(measure "$build/marvento_shell_e2e")
  f=$("$build/marvento_bridge_floor" | sed -n 's/^floor_us_per_call //p')
  line="run $i: shell $s us, floor $f us"
  if [ -n "$other" ]; then
    o=$(measure "$other")
    other_runs="$other_runs $o"
    line="$line, other $o us"
  fi
  echo "$line"
  shell_runs="$shell_runs $s"
  floor_runs="$floor_runs $f"
  i=$((i + 1))
done
median() { printf '%s\n' $1 | sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
ms=$(median "$shell_runs")
mf=$(median "$floor_runs")
echo "median shell $ms us per round trip, floor $mf us, ratio $(awk "BEGIN {printf \"%.3f\", $ms / $mf}")"
if [ -n "$other" ]; then
  mo=$(median "$other_runs")
  echo "median other $mo us per round trip, ratio $(awk "BEGIN {printf \"%.3f\", $mo / $mf}")"
fi
