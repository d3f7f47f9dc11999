#!/usr/bin/env bash
# Installs what is needed, builds, and runs the whole test suite: every test in a normal
# build (windows under xvfb-run), the tests without windows again under ASan+UBSan, and the
# threaded tests under TSan.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc)
bash scripts/build.sh build
xvfb-run -a ctest --test-dir build --output-on-failure -j"$jobs"
bash scripts/build.sh build-asan -DSANITIZE=address,undefined -DCMAKE_BUILD_TYPE=Debug
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs" -LE window
if [ -n "$(ctest --test-dir build -N -L threads | grep 'Test #' || true)" ]; then
  bash scripts/build.sh build-tsan -DSANITIZE=thread -DCMAKE_BUILD_TYPE=Debug
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    ctest --test-dir build-tsan --output-on-failure -j"$jobs" -L threads
fi
