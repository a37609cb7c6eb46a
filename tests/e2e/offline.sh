#!/usr/bin/env bash
# Runs a window test in a network namespace of its own with loopback only: the pages it opens
# may ask for platform hosts, and no test may reach a host off this machine.
set -euo pipefail
if ! unshare --net true 2>/dev/null; then
  echo "offline: cannot create a network namespace here; skipping" >&2
  exit 77
fi
exec unshare --net bash -c 'ip link set lo up && exec "$@"' offline "$@"
