#!/usr/bin/env bash
# The whole test run: installs what is missing, builds, runs every test suite, then the
# unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/setup.sh
bash scripts/build.sh

# Tests that open windows need a display; without one they get a private Xvfb.
run_with_display() {
  if [ -n "${DISPLAY:-}" ]; then "$@"; else xvfb-run -a -s "-screen 0 1920x1200x24" "$@"; fi
}

# The sanitizer build compiles while the entries below mostly wait for their pages: at the lowest
# priority it takes only what they leave idle. Its output is shown if it fails.
mkdir -p build-asan
asan_log=build-asan/build.log
asan_configure="cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMARVENTO_SANITIZE=ON -DMARVENTO_BENCH=OFF -DMARVENTO_WEB=OFF"
asan_compile="cmake --build build-asan -j$(nproc) --target marvento_tests"
setsid bash -c "$asan_configure >/dev/null && exec nice -n 19 $asan_compile" >"$asan_log" 2>&1 &
asan_build=$!
# Its own session, so a failed run stops the compilers too.
trap 'kill -- -"$asan_build" 2>/dev/null || true' EXIT

echo "== unit and integration tests"
# Every entry declares what it costs (PROCESSORS: a program window takes two), so -j of the cores
# never starts more windows than they serve. MARVENTO_TEST_TIME_SCALE (README) stretches the
# tests' time limits, this default one included.
scale=${MARVENTO_TEST_TIME_SCALE:-1}
run_with_display ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout "$(awk -v s="$scale" 'BEGIN { printf "%d", 600 * s + 0.999 }')"

echo "== unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
# On a machine busy with other work the lowest priority gets next to nothing: whatever is left of
# that build is finished at the normal priority now that the suites above are done (ninja goes on
# from what is built; nothing is left when the build finished beside them).
kill -- -"$asan_build" 2>/dev/null || true
wait "$asan_build" 2>/dev/null || true
trap - EXIT
if ! { $asan_configure >/dev/null && $asan_compile; } >>"$asan_log" 2>&1; then
  tail -n 60 "$asan_log"
  echo "the sanitizer build failed (whole output: $asan_log)" >&2
  exit 1
fi
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -L unit --output-on-failure -j"$(nproc)"

for dir in service web; do
  if [ -f "$root/$dir/package.json" ]; then
    echo "== $dir tests"
    (cd "$root/$dir" && npm test)
  fi
done
echo "== all test suites passed"
