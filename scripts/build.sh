#!/usr/bin/env bash
# Configures and builds into build/: everything (the program, its tests and tools), or only the
# targets named with --target (scripts/run.sh builds the program alone). Other arguments are
# passed to the configure step (for example -DMARVENTO_WEB=OFF).
set -euo pipefail
cd "$(dirname "$0")/.."
targets=() configure=()
while [ "$#" -gt 0 ]; do
  case "$1" in
    --target) targets+=(--target "$2"); shift 2 ;;
    *) configure+=("$1"); shift ;;
  esac
done
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${configure[@]}" >/dev/null
cmake --build build -j"$(nproc)" "${targets[@]}"
