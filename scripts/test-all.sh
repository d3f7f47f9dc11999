#!/usr/bin/env bash
# Installs what is needed, builds, and runs the whole test suite: every test in a normal
# build (windows under xvfb-run), the tests without windows again under ASan+UBSan, and the
# threaded tests under TSan. The sanitizer builds build only the test programs they run (the
# programs left unbuilt show up in ctest as "<name>_NOT_BUILT" and are left out).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc)

# The programs of this build (build targets) behind the tests that ctest selects in build/
# with the given label options.
test_targets() {
  ctest --test-dir build --show-only=json-v1 "$@" | python3 -c '
import json, os, sys
bindir = os.path.abspath("build") + "/"
names = set()
for t in json.load(sys.stdin).get("tests", []):
    cmd = t.get("command") or []
    if cmd and os.path.abspath(cmd[0]).startswith(bindir):
        names.add(os.path.basename(cmd[0]))
print(" ".join(sorted(names)))'
}

# The builds of this run keep line tables only: reports and backtraces still name files and
# lines, and the builds take much less time and disk than with full debug information.
line_tables="-g1"

# Every stage runs even when an earlier one had failing tests; the script fails at the end.
failed=()

bash scripts/build.sh build -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 $line_tables -DNDEBUG"
xvfb-run -a ctest --test-dir build --output-on-failure -j"$jobs" || failed+=("normal build")

asan_targets=$(test_targets -LE window)
if [ -n "$asan_targets" ]; then
  cmake -S . -B build-asan -G Ninja -DSANITIZE=address,undefined -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="$line_tables" >/dev/null
  # shellcheck disable=SC2086
  cmake --build build-asan -j"$jobs" --target $asan_targets
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j"$jobs" -LE window -E '_NOT_BUILT$' || failed+=("ASan+UBSan")
fi

tsan_targets=$(test_targets -L threads)
if [ -n "$tsan_targets" ]; then
  cmake -S . -B build-tsan -G Ninja -DSANITIZE=thread -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="$line_tables" >/dev/null
  # shellcheck disable=SC2086
  cmake --build build-tsan -j"$jobs" --target $tsan_targets
  # Some threaded tests have windows, so this run has a display too.
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    xvfb-run -a ctest --test-dir build-tsan --output-on-failure -j"$jobs" -L threads -E '_NOT_BUILT$' || failed+=("TSan")
fi

if [ ${#failed[@]} -gt 0 ]; then
  echo "Tests failed in: ${failed[*]}" >&2
  exit 1
fi
echo "All tests passed."
