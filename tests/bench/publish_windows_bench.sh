#!/bin/sh
# Publish windows in the real window shell: 50 hidden 1280 x 900 windows, each on a store of its
# own, opened and closed one after another on a loopback page, then ten at once. Prints the
# WebKit child processes and the summed PSS before, after every ten and at the end, and the time
# until all ten of the batch have loaded. Figures, not a test.
# Usage: publish_windows_bench.sh <build dir>   (needs a display; wrap in xvfb-run without one)
set -eu
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
"$build/marvento_shell_e2e" publish-bench "$work" | grep '^publish_bench'
