#!/usr/bin/env bash
# Builds the fuzz targets for libFuzzer under clang's ASan and UBSan (in build-fuzz/, or
# $FUZZ_BUILD_DIR) and runs each one over its seeds, which the target writes itself, and the
# corpus it has grown in earlier runs (build-fuzz/corpus/NAME).
#
#     fuzz/run.sh [RUNS [TARGET...]]
#
# RUNS: inputs per target (default 100000; startup takes a tenth); TARGET: section_a itemstore manifest tgz documents
# startup zip gzip listing answers journal (default: all). Fails at the first target that finds a crash, leak, hang or
# undefined behaviour; libFuzzer leaves the input beside the corpus as crash-*, leak-* or
# timeout-*.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-100000}
[ $# -gt 0 ] && shift
targets=(section_a itemstore manifest tgz documents startup zip gzip listing answers journal)
[ $# -gt 0 ] && targets=("$@")
build=${FUZZ_BUILD_DIR:-build-fuzz}

command -v clang++ >/dev/null || { echo "fuzz/run.sh needs clang (apt-get install clang)" >&2; exit 2; }
cmake -S . -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" -DCMAKE_C_FLAGS_DEBUG="-g1 -O1" \
  -DSANITIZE=address,undefined -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" \
  -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link" -DTW_LIBFUZZER=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/#/fuzz_}"

for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  mkdir -p "$corpus"
  FUZZ_WRITE_SEEDS="$corpus" "$build/bin/fuzz_$t"
  n=$runs
  # A start-up input is a whole start-up on disk (the store, the documents' folder made and
  # renamed into place), tens of milliseconds each where the other targets parse in memory: it
  # gets a tenth of the inputs, so it does not take the run's time alone.
  [ "$t" = startup ] && n=$((runs / 10 > 0 ? runs / 10 : 1))
  echo "== fuzz_$t: $n runs"
  log="$build/corpus/$t.log"
  if ! (cd "$build/corpus" &&
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      "../bin/fuzz_$t" -runs="$n" -max_len=65536 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$t-" "$t") >"$log" 2>&1; then
    tail -n 80 "$log" >&2
    echo "fuzz_$t found a problem; its log: $log" >&2
    exit 1
  fi
  grep -E '^stat::number_of_executed_units' "$log" || true
done
echo "All fuzz targets ran clean."
