#!/usr/bin/env bash
# Installs what the build, the program and the tests need on Debian 12.
# Idempotent: packages already present are left alone. Runs as root or through sudo.
# --program leaves out the script tests' node packages (scripts/run.sh needs none of them).
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake ninja-build pkg-config git python3 ca-certificates curl
  clang libclang-rt-14-dev
  libgtk-4-dev libwebkitgtk-6.0-dev libsoup-3.0-dev
  libcurl4-openssl-dev libre2-dev libfmt-dev libspdlog-dev libbrotli-dev libssl-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth dbus-x11 openssl iproute2 util-linux x11-utils
  chromium chromium-driver fonts-noto-cjk imagemagick webkit2gtk-driver xdotool
)
# A machine may bring its own Node.js; Debian's is used only where none is present.
if ! command -v node >/dev/null 2>&1; then PACKAGES+=(nodejs npm); fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Front-end, local web service and script-test dependencies, from their lock files.
source scripts/npm_ci.sh
npm_dirs=(web service tests)
if [ "${1:-}" = "--program" ]; then npm_dirs=(web service); fi
for dir in "${npm_dirs[@]}"; do npm_ci_if_stale "$dir"; done
echo "setup: done"
