#!/bin/sh
# Bridge round trips: the shell against the minimal WebKitGTK floor, alternating runs in one
# session; prints every run and the two medians with their ratio.
# Usage: bridge_bench.sh <build dir> [runs]   (needs a display; wrap in xvfb-run without one)
set -eu
build=$1
runs=${2:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
export XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" XDG_STATE_HOME="$work/state" XDG_CONFIG_HOME="$work/config"
shell_runs=""
floor_runs=""
i=0
while [ "$i" -lt "$runs" ]; do
  s=$("$build/marvento_shell_e2e" bench "$work/shell" | sed -n 's/^bridge_us_per_call //p')
  f=$("$build/marvento_bridge_floor" | sed -n 's/^floor_us_per_call //p')
  echo "run $i: shell $s us, floor $f us"
  shell_runs="$shell_runs $s"
  floor_runs="$floor_runs $f"
  i=$((i + 1))
done
median() { printf '%s\n' $1 | sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
ms=$(median "$shell_runs")
mf=$(median "$floor_runs")
echo "median shell $ms us per round trip, floor $mf us, ratio $(awk "BEGIN {printf \"%.3f\", $ms / $mf}")"
