#!/usr/bin/env bash
# Runs one window test program as one process, all its tests twice over (as the one-process
# stage of scripts/test-all.sh does, under xvfb-run), on a crowded machine: as many busy loops
# as there are cores, and four other xvfb-run servers that start and stop at random moments
# beside it. Everything started here is bounded in time and ended by its own process id when
# the run ends. Usage: crowded-display-run.sh PROGRAM WORKING-FOLDER [LOG]
set -uo pipefail
program=$1
folder=$2
log=${3:-/dev/stdout}
bound=1800

started=()
finish() {
  for pid in "${started[@]}"; do
    kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null
  done
  wait 2>/dev/null
}
trap finish EXIT
trap 'exit 143' TERM INT

# Each busy loop and each churner runs in a process group of its own (setsid), so that ending it
# ends what it started (xvfb-run's Xvfb among them) and nothing else.
for _ in $(seq "$(nproc)"); do
  setsid timeout "$bound" sh -c 'while :; do :; done' &
  started+=($!)
done
for _ in 1 2 3 4; do
  setsid timeout "$bound" bash -c '
    while :; do
      sleep "0.$((RANDOM % 10))"
      timeout "$((RANDOM % 8 + 1))" xvfb-run -a sleep 30 >/dev/null 2>&1
    done' &
  started+=($!)
done

# The one-minute load, every ten seconds while the program runs; the figures are reported.
loads=$(mktemp)
setsid timeout "$bound" sh -c 'while :; do cut -d" " -f1 /proc/loadavg; sleep 10; done' >"$loads" &
started+=($!)

start=$(date +%s)
(cd "$folder" && xvfb-run -a timeout "$bound" "$program" --gtest_repeat=2 --gtest_also_run_disabled_tests) >"$log" 2>&1
rc=$?
load_range=$(sort -n "$loads" | awk 'NR == 1 { low = $1 } { high = $1 } END { print "lowest " low ", highest " high }')
rm -f "$loads"
echo "$(basename "$program"): $(nproc) cores, one-minute load $load_range; $(($(date +%s) - start)) s; exit code $rc" >&2
exit $rc
