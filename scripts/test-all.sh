#!/usr/bin/env bash
# Installs what is needed, builds, and runs the whole test suite: every test in a normal
# build (windows under xvfb-run), then every test program of it again as one process running
# all its tests twice, the tests without windows again under ASan+UBSan, the threaded tests
# under TSan, and the fuzz targets under libFuzzer. The sanitizer builds build only the test
# programs they run (the programs left unbuilt show up in ctest as "<name>_NOT_BUILT" and are
# left out).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc)
# The tests' shared display never resets: a server that resets when its last client leaves
# takes the windows of a test that connects at that moment with it.
xvfb=(xvfb-run -a -s "-noreset -screen 0 1280x1024x24")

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
"${xvfb[@]}" ctest --test-dir build --output-on-failure -j"$jobs" || failed+=("normal build")

# Every test program of the normal build once more as one process running all its tests twice
# over: ctest runs one test per process, which hides a test that leans on what an earlier one
# left behind (scripted answers, environment variables, process-wide switches, shared folders).
# The programs run side by side under one display, as in the ctest stage above, since some
# have windows; the stage takes about a minute on eight cores when every test passes. Each
# line of the list is "program working-folder".
one_process_programs() {
  ctest --test-dir build --show-only=json-v1 | python3 -c '
import json, os, sys
bindir = os.path.abspath("build") + "/"
programs = {}
for t in json.load(sys.stdin).get("tests", []):
    cmd = t.get("command") or []
    if not cmd or not os.path.abspath(cmd[0]).startswith(bindir):
        continue
    if not any(a.startswith("--gtest_filter=") for a in cmd[1:]):
        continue  # a tool run as a test, not a test program
    props = {p["name"]: p["value"] for p in t.get("properties", [])}
    programs.setdefault(os.path.abspath(cmd[0]), props.get("WORKING_DIRECTORY", os.getcwd()))
for program, folder in sorted(programs.items()):
    print(program, folder)'
}

# Runs one program (the first word) in its working folder (the second); its output goes to a
# log of its own. A script rather than a function: xvfb-run's shell would drop a function.
one_process_logs="$PWD/build/one-process"
export one_process_logs
# shellcheck disable=SC2016
run_one_process='
log="$one_process_logs/$(basename "$1").log"
if (cd "$2" && timeout 1800 "$1" --gtest_repeat=2 --gtest_also_run_disabled_tests) >"$log" 2>&1; then
  echo "passed as one process: $(basename "$1")"
else
  echo "FAILED as one process: $(basename "$1")"
fi'

rm -rf "$one_process_logs" && mkdir -p "$one_process_logs"
one_process_out=$(one_process_programs | "${xvfb[@]}" xargs -r -P "$jobs" -L 1 bash -c "$run_one_process" _) ||
  failed+=("tests in one process (the stage did not finish)")
echo "$one_process_out"
one_process_failed=$(sed -n 's/^FAILED as one process: //p' <<<"$one_process_out")
if [ -n "$one_process_failed" ]; then
  for name in $one_process_failed; do
    echo "---- $name, all its tests in one process, twice over ($one_process_logs/$name.log):" >&2
    sed -n 's/^\[  FAILED  \] \([A-Za-z_][^ ,]*\).*/failed: \1/p' "$one_process_logs/$name.log" | sort -u >&2
    # The failed checks, or the end of the log when there are none (a crash, the time limit).
    if grep -q ': Failure$' "$one_process_logs/$name.log"; then
      grep -A12 ': Failure$' "$one_process_logs/$name.log" | head -n 60 >&2 || true
    else
      tail -n 20 "$one_process_logs/$name.log" >&2
    fi
  done
  failed+=("tests in one process")
fi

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
    "${xvfb[@]}" ctest --test-dir build-tsan --output-on-failure -j"$jobs" -L threads -E '_NOT_BUILT$' || failed+=("TSan")
fi

# The fuzz targets of the parsers of outside bytes under libFuzzer with clang's ASan and UBSan,
# each over its seeds and a bounded number of inputs: a short check that the search still finds
# nothing, not a time target (the normal and ASan stages above ran their seeds and mutations).
bash fuzz/run.sh 20000 || failed+=("fuzz targets")

if [ ${#failed[@]} -gt 0 ]; then
  echo "Tests failed in: ${failed[*]}" >&2
  exit 1
fi
echo "All tests passed."
