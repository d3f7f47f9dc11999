#!/usr/bin/env bash
# Large applications: the local extraction and the upload of generated packages of many small
# files (bench/make_tree.py; 25,000 and 200,000 files by default), side by side with the
# reference tools, each with its time and peak memory:
#   - our extraction (pool-bench extract) vs tar -xzf of the same archive, cold and the way the
#     wizard runs it (the archive's first reading made ahead, once the local folder was checked);
#   - our upload over 5 connections vs lftp "mirror -R --parallel=5" of the same tree, on the
#     rig's pure-ftpd and on the rig's vsftpd (bin/rig-servers starts both as the tests do).
# Every result is checked against the tree (the first run of each kind compares every byte,
# later ones the names and sizes). Targets: extraction <= 1.10 x tar; upload <= 0.60 x lftp;
# peak memory under 60 MB (extraction) and 100 MB (upload) at 200,000 files.
#
#   bench/scale_bench.sh [BUILD_DIR]        (default: build)
# Environment: BENCH_COUNTS (file counts, default "25000 200000"), BENCH_RUNS (extraction runs,
# best kept, default 3), BENCH_UPLOAD_RUNS (upload runs per server, default 1), BENCH_KEEP (0
# leaves out the rows of what keeping the files already there costs), BENCH_CACHE
# (where the generated trees and packages are kept between runs, default /tmp/scale-bench),
# BENCH_WORK (where the results are written, default a new folder in $TMPDIR or /tmp; the rig's
# servers keep their homes in $TMPDIR too: TMPDIR=/dev/shm takes the disk out), BENCH_POOL_BENCH
# (another pool-bench to measure, an earlier build's say; default BUILD_DIR/bin/pool-bench).
# Needs lftp (Debian's lftp), pure-ftpd, and vsftpd unpacked as scripts/deps.sh does; run as
# root (the rig's servers need it). A server that is missing is reported and left out.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-build}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
if [ -n "${BENCH_POOL_BENCH:-}" ]; then
  cmake --build "$build" --target make-manifest rig-servers >/dev/null
else
  cmake --build "$build" --target pool-bench make-manifest rig-servers >/dev/null
fi
for cmd in lftp tar python3 /usr/bin/time; do
  command -v "$cmd" >/dev/null || { echo "missing $cmd (apt-get install lftp time)" >&2; exit 1; }
done
pool_bench=${BENCH_POOL_BENCH:-$build/bin/pool-bench}
counts=${BENCH_COUNTS:-25000 200000}
runs=${BENCH_RUNS:-3}
upload_runs=${BENCH_UPLOAD_RUNS:-1}
keep=${BENCH_KEEP:-1}
cache=${BENCH_CACHE:-/tmp/scale-bench}
work=${BENCH_WORK:-$(mktemp -d "${TMPDIR:-/tmp}/tw-scale-XXXXXX")}
mkdir -p "$cache" "$work"

rig_pid=""
cleanup() {
  # The servers end with their tool (which stops them on a signal as on the end of its input).
  if [ -n "$rig_pid" ]; then
    kill -TERM "$rig_pid" 2>/dev/null || true
    wait "$rig_pid" 2>/dev/null || true
  fi
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

py() { python3 -c "$@"; }
ratio() { py "import sys; print('%.2f' % (float(sys.argv[1]) / float(sys.argv[2])))" "$1" "$2"; }
best() { py "import sys; print(min(sys.argv[1:], key=float))" "$@"; }
most() { py "import sys; print(max(sys.argv[1:], key=float))" "$@"; }
field() { sed -n "s/.*\b$1=\([0-9.]*\).*/\1/p"; }
mb() { py "import sys; print('%.1f' % (float(sys.argv[1]) / 1024))" "$1"; }
# Runs a command; prints "SECONDS PEAK_KB" of it.
measure() {
  local out="$work/time.txt"
  /usr/bin/time -o "$out" -f "%e %M" "$@" >"$work/measure.log" 2>&1 || { cat "$work/measure.log" >&2; return 1; }
  cat "$out"
}
# Names and sizes of every file below a folder, sorted: a quick check of a copy.
listing() { (cd "$1" && find . -type f -printf '%P %s\n' | LC_ALL=C sort); }
same_tree() {  # same_tree REFERENCE COPY FULL
  if [ "$3" = 1 ]; then diff -rq "$1" "$2" >/dev/null; else [ "$(listing "$1")" = "$(listing "$2")" ]; fi
}
# Waits (at most two minutes) until the connections of the run before have left TIME_WAIT: every
# file of an upload is a data connection of its own, and a table full of the last run's closed
# connections slows the next run's connects, whichever tool it is.
settle() {
  local i
  for i in $(seq 120); do
    [ "$(ss -tan state time-wait | tail -n +2 | wc -l)" -lt 1000 ] && return 0
    sleep 1
  done
}
# An empty folder owned by the owner of a server's home.
fresh() {  # fresh HOME NAME
  rm -rf "${1:?}/$2"; mkdir -p "$1/$2"; chown "$(stat -c %u:%g "$1")" "$1/$2"
}

# ---- the servers ---------------------------------------------------------------------------
coproc RIG { exec "$build/bin/rig-servers"; }
rig_pid=$RIG_PID
declare -A port user password home
servers=()
while read -r -u "${RIG[0]}" name rest; do
  [ "$name" = ready ] && break
  case "$rest" in
    none*) echo "$name not available: ${rest#none }" >&2; continue ;;
  esac
  for kv in $rest; do
    case "$kv" in
      port=*) port[$name]=${kv#port=} ;; user=*) user[$name]=${kv#user=} ;;
      password=*) password[$name]=${kv#password=} ;; home=*) home[$name]=${kv#home=} ;;
    esac
  done
  servers+=("$name")
done
[ ${#servers[@]} -gt 0 ] || { echo "no FTP server could be started" >&2; exit 1; }

# What keeping the files that were there costs, beside the plain upload (PLAIN_SECONDS): an
# upload with a work folder, as the wizard's runs have, into an empty folder (nothing to keep),
# then one over the tree it left (every file moved into the work folder's kept folder before its
# own is sent). The second must leave the tree in place and the whole earlier tree kept. Their
# rows show the plain upload's time as the reference.
keeping() {  # keeping SERVER PLAIN_SECONDS
  local server=$1 plain=$2 h=${home[$1]} s_fresh s_over kb_fresh kb_over
  fresh "$h" ours
  settle
  out=$(BENCH_WORK_DIR=twk-bench-first BENCH_FTP_PASSWORD="${password[$server]}" "$pool_bench" upload \
    "$setup" 127.0.0.1 "${port[$server]}" "${user[$server]}" ours 5) || { echo "our keeping upload to $server failed: $out" >&2; exit 1; }
  s_fresh=$(echo "$out" | field seconds); kb_fresh=$(echo "$out" | field peak_kb)
  [ ! -e "$h/ours/app/twk-bench-first" ] || { echo "an upload into an empty folder kept something on $server" >&2; exit 1; }
  settle
  out=$(BENCH_WORK_DIR=twk-bench-over BENCH_FTP_PASSWORD="${password[$server]}" "$pool_bench" upload \
    "$setup" 127.0.0.1 "${port[$server]}" "${user[$server]}" ours 5) || { echo "our upload over the tree on $server failed: $out" >&2; exit 1; }
  s_over=$(echo "$out" | field seconds); kb_over=$(echo "$out" | field peak_kb)
  [ "$(listing "$h/ours/app/twk-bench-over/kept/app")" = "$(listing "$tree")" ] ||
    { echo "the upload over the tree on $server did not keep the earlier tree" >&2; exit 1; }
  rm -rf "${h:?}/ours/app/twk-bench-over"
  same_tree "$tree" "$h/ours/app" 0 || { echo "the upload over the tree on $server differs from the tree" >&2; exit 1; }
  rm -rf "${h:?}/ours"
  row "$(printf '%-8s %-22s %9s %9s %9s %9s %7s' "$count" "  keep, none there" "$s_fresh" "$(mb "$kb_fresh")" \
    "$plain" "" "$(ratio "$s_fresh" "$plain")")"
  row "$(printf '%-8s %-22s %9s %9s %9s %9s %7s' "$count" "  keep, all there" "$s_over" "$(mb "$kb_over")" \
    "$plain" "" "$(ratio "$s_over" "$plain")")"
}

results=()
# Each row is shown as soon as it is measured, and all of them again at the end.
row() { results+=("$1"); echo "$1"; }
for count in $counts; do
  # ---- the package ---------------------------------------------------------------------------
  dir="$cache/$count"
  if [ ! -f "$dir/setup.bin" ]; then
    echo "generating $count files..."
    rm -rf "$dir"; mkdir -p "$dir/tree" "$dir/docs/locale-files"
    python3 bench/make_tree.py "$dir/tree" "$count"
    tar --format=gnu -C "$dir/tree" -czf "$dir/app.tgz" app
    echo docs > "$dir/docs/locale-files/note.txt"
    cat > "$dir/manifest.desc" <<EOF
name Scale
package-folder app
entries $(find "$dir/tree/app" | wc -l)
total-bytes $(du -sb "$dir/tree/app" | cut -f1)
local-install 1
EOF
    python3 tests/fixtures/make_installer.py "$dir/setup.bin.part" --build-dir "$build" \
      --manifest-desc "$dir/manifest.desc" --section-b "$dir/app.tgz" --docs "$dir/docs" >/dev/null
    mv "$dir/setup.bin.part" "$dir/setup.bin"
  fi
  tree="$dir/tree/app"
  setup="$work/$count/setup.bin"  # the run log and unpacked files go beside the installer
  rm -rf "$work/$count"; mkdir -p "$work/$count"; ln "$dir/setup.bin" "$setup" 2>/dev/null || cp "$dir/setup.bin" "$setup"
  bytes=$(du -sb "$tree" | cut -f1)

  # ---- extraction ----------------------------------------------------------------------------
  # Two ways: "cold", the extraction reading the archive through itself first; and "after
  # check", the way the wizard runs it, with that first reading made once the local folder was
  # checked, before Install (its own time is shown as the "read ahead" row).
  echo "extracting $count files ($bytes bytes), best of $runs runs..."
  cold_s=(); cold_kb=(); warm_s=(); warm_kb=(); walk_s=(); tar_s=(); tar_kb=()
  for run in $(seq "$runs"); do
    full=$([ "$run" = 1 ] && echo 1 || echo 0)
    for mode in cold warm; do
      rm -rf "$work/x-ours"; mkdir -p "$work/x-ours"
      sync
      if [ "$mode" = cold ]; then
        out=$("$pool_bench" extract "$setup" "$work/x-ours") || { echo "our extraction failed: $out" >&2; exit 1; }
        cold_s+=("$(echo "$out" | field seconds)"); cold_kb+=("$(echo "$out" | field peak_kb)")
      else
        out=$("$pool_bench" extract "$setup" "$work/x-ours" --ahead) || { echo "our extraction failed: $out" >&2; exit 1; }
        warm_s+=("$(echo "$out" | field seconds)"); warm_kb+=("$(echo "$out" | field peak_kb)")
        walk_s+=("$(echo "$out" | field walk_seconds)")
      fi
      same_tree "$tree" "$work/x-ours/app" "$full" || { echo "our extraction differs from the tree" >&2; exit 1; }
      full=0
    done
    rm -rf "$work/x-ours" "$work/x-tar"; mkdir -p "$work/x-tar"
    sync
    read -r s kb < <(measure tar -xzf "$dir/app.tgz" -C "$work/x-tar")
    tar_s+=("$s"); tar_kb+=("$kb")
  done
  rm -rf "$work/x-tar"
  t=$(best "${tar_s[@]}"); tkb=$(mb "$(most "${tar_kb[@]}")")
  o=$(best "${cold_s[@]}")
  row "$(printf '%-8s %-22s %9s %9s %9s %9s %7s' "$count" "extract cold vs tar" "$o" \
    "$(mb "$(most "${cold_kb[@]}")")" "$t" "$tkb" "$(ratio "$o" "$t")")"
  o=$(best "${warm_s[@]}")
  row "$(printf '%-8s %-22s %9s %9s %9s %9s %7s' "$count" "extract after check" "$o" \
    "$(mb "$(most "${warm_kb[@]}")")" "$t" "$tkb" "$(ratio "$o" "$t")")"
  row "$(printf '%-8s %-22s %9s' "$count" "  (read ahead)" "$(best "${walk_s[@]}")")"

  # ---- upload --------------------------------------------------------------------------------
  for server in "${servers[@]}"; do
    h=${home[$server]}
    echo "uploading $count files to $server, $upload_runs run(s)..."
    ours_s=(); ours_kb=(); lftp_s=(); lftp_kb=()
    script="$work/lftp.script"
    for run in $(seq "$upload_runs"); do
      full=$([ "$run" = 1 ] && echo 1 || echo 0)
      fresh "$h" ours
      settle
      out=$(BENCH_FTP_PASSWORD="${password[$server]}" "$pool_bench" upload "$setup" 127.0.0.1 \
        "${port[$server]}" "${user[$server]}" ours 5) || { echo "our upload to $server failed: $out" >&2; exit 1; }
      same_tree "$tree" "$h/ours/app" "$full" || { echo "our upload to $server differs from the tree" >&2; exit 1; }
      ours_s+=("$(echo "$out" | field seconds)"); ours_kb+=("$(echo "$out" | field peak_kb)")
      rm -rf "${h:?}/ours"

      fresh "$h" lftp
      # The login goes through a private script file, not the command line.
      (umask 077; cat > "$script" <<EOF
set cmd:fail-exit yes
set net:max-retries 2
set ftp:ssl-allow no
open -u ${user[$server]},${password[$server]} -p ${port[$server]} 127.0.0.1
mirror -R --parallel=5 $tree /lftp/app
quit
EOF
      )
      settle
      read -r s kb < <(measure lftp -f "$script") || { echo "lftp to $server failed" >&2; exit 1; }
      same_tree "$tree" "$h/lftp/app" 0 || { echo "lftp's upload to $server differs from the tree" >&2; exit 1; }
      lftp_s+=("$s"); lftp_kb+=("$kb")
      rm -rf "${h:?}/lftp"
    done
    o=$(best "${ours_s[@]}"); l=$(best "${lftp_s[@]}")
    row "$(printf '%-8s %-22s %9s %9s %9s %9s %7s' "$count" "upload $server vs lftp" "$o" \
      "$(mb "$(most "${ours_kb[@]}")")" "$l" "$(mb "$(most "${lftp_kb[@]}")")" "$(ratio "$o" "$l")")"
    if [ "$keep" = 1 ]; then keeping "$server" "$o"; fi
  done
done

# ---- report --------------------------------------------------------------------------------
printf '\n%-8s %-22s %9s %9s %9s %9s %7s\n' files what "ours s" "ours MB" "ref s" "ref MB" ratio
printf '%s\n' "${results[@]}"
echo "targets: extract ratio <= 1.10, upload ratio <= 0.60; peak at 200000 files < 60 MB (extract), < 100 MB (upload)"
