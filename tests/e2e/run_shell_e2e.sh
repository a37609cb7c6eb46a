#!/bin/sh
# Runs window-test scenarios in order on one fresh work folder, so a later run finds what an
# earlier one stored: run_shell_e2e.sh <test program> <work folder> <scenario>...
set -eu
program=$1
work=$2
shift 2
# A GLib critical is a fault of ours (a dead object, a wrong call): fail the run on one.
export G_DEBUG=fatal-criticals
# Not one of an accessibility bus that another test on the same display left behind.
export GTK_A11Y=none
rm -rf "$work"
for scenario in "$@"; do
  "$program" "$scenario" "$work"
done
