#!/usr/bin/env bash
# The one rule for a package folder's node_modules, used by the set-up, the run script and the
# build: `npm ci` when node_modules/.package-lock.json (which npm ci writes) is missing or older
# than package-lock.json, or when the lock file's contents differ from the last install's.
# Source it for npm_ci_if_stale, or run it: scripts/npm_ci.sh <folder>...

npm_ci_if_stale() {
  local dir=$1
  local lock="$dir/package-lock.json" installed="$dir/node_modules/.package-lock.json"
  local stamp="$dir/node_modules/.marvento-lock.sha256" hash
  [ -f "$lock" ] || return 0
  hash=$(sha256sum "$lock" | cut -d' ' -f1)
  if [ -f "$installed" ] && ! [ "$lock" -nt "$installed" ] && [ "$(cat "$stamp" 2>/dev/null)" = "$hash" ]; then
    return 0
  fi
  echo "npm ci in $dir"
  (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error) || return 1
  echo "$hash" >"$stamp"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  for dir in "$@"; do npm_ci_if_stale "$dir"; done
fi
