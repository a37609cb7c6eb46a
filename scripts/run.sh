#!/usr/bin/env bash
# Sets up what is missing, builds the program and starts it. Without a display it starts a
# private Xvfb and says so. Arguments are passed to the build (for example -DMARVENTO_WEB=OFF),
# which makes the program and what it embeds, not the tests (scripts/test.sh builds those).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh --program
bash scripts/build.sh --target marvento "$@"

xvfb_pid="" service_pid=""
cleanup() {
  if [ -n "$service_pid" ]; then kill "$service_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT

if [ -z "${WAYLAND_DISPLAY:-}" ]; then
  source scripts/own_display.sh
  own_display 99
  xvfb_pid=$own_display_pid
  if [ -n "$xvfb_pid" ]; then echo "run: no display found; started Xvfb on ${DISPLAY} (the window is drawn off screen)"; fi
fi

# WebKit's web-process sandbox does not start inside containers (no namespace rights there).
in_container() {
  [ -f /.dockerenv ] || [ -f /run/.containerenv ] ||
    { command -v systemd-detect-virt >/dev/null && systemd-detect-virt -cq; }
}
if [ -z "${WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS:-}" ] && in_container; then
  export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
  echo "run: running inside a container; WebKit's web-process sandbox is switched off"
fi

# The local stand-in for the web service, when the build points at it and it is not running yet.
origin=$(sed -n 's/^MARVENTO_SERVICE_ORIGIN:STRING=//p' build/CMakeCache.txt)
if [[ "$origin" =~ ^http://(127\.[0-9]+\.[0-9]+\.[0-9]+):([0-9]+)$ ]] && [ -f service/src/main.js ]; then
  host=${BASH_REMATCH[1]} port=${BASH_REMATCH[2]}
  if ! (exec 3<>"/dev/tcp/$host/$port") 2>/dev/null; then
    bash scripts/npm_ci.sh service
    mkdir -p service/data
    site=()
    if [ -f web/out/index.html ]; then site=(--site web/out); fi
    node service/src/main.js --data-dir service/data "${site[@]}" --host "$host" --port "$port" &
    service_pid=$!
    echo "run: started the local web service on $origin (data in service/data)"
  fi
fi

./build/marvento
