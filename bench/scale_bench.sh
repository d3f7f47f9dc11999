#!/usr/bin/env bash
# Large applications: the local extraction and the upload of generated packages of many small
# files (bench/make_tree.py; 25,000 and 200,000 files by default), side by side with the
# reference tools, each with its time and peak memory:
#   - our extraction (pool-bench extract) vs tar -xzf of the same archive, cold (the extraction
#     reading the archive through itself first, as a Continue of a local install does) and after
#     the read-ahead (the wizard's road: that first reading made once the local folder was
#     checked), each round running ours and tar in turn; on the work folder's file system and,
#     with BENCH_TMPFS, into a folder on /dev/shm as well;
#   - the same tree as a zip package (Info-ZIP's zip -r): our extraction vs unzip -q of the same
#     zip, cold and after the read-ahead, in turns as above, and the read-ahead's own time beside
#     the tar.gz package's; with the uploads, the zip package's upload on each server, and its
#     reading ahead (which queues the files) beside the tar.gz package's;
#   - what keeping the files already there costs locally: an install with the wizard's check
#     (work folder, journal, read-ahead) over the tree the same install left, every original
#     moved into the work folder's kept folder first, beside the same install into an empty folder;
#   - our upload over 5 connections vs lftp "mirror -R --parallel=5" of the same tree, on the
#     rig's pure-ftpd and on the rig's vsftpd (bin/rig-servers starts both as the tests do), and
#     the upload with a work folder into an empty folder and over the tree it left; each of ours
#     after the reading ahead that queues its files (the wizard's road: made once the account
#     was checked, before Install).
# Every result is checked against the tree (the first run of each kind compares every byte,
# later ones the names and sizes). Targets: extraction <= 1.05 x tar after the read-ahead and
# <= 1.3 x cold; the zip extraction <= 1.05 x unzip -q; an install over the tree <= 1.5 x the one into an empty folder, locally and on
# each server; upload
# <= 0.60 x lftp; peak memory under 60 MB (extraction and upload) at 200,000 files.
#
#   bench/scale_bench.sh [BUILD_DIR]        (default: build)
# Environment: BENCH_COUNTS (file counts, default "25000 200000"), BENCH_RUNS (extraction rounds,
# best kept, default 3), BENCH_UPLOAD_RUNS (runs per server of each upload row, default 1), BENCH_UPLOAD (0
# leaves the uploads and the servers out), BENCH_ZIP (0 leaves out the zip rows), BENCH_TMPFS (0 leaves out the extraction rows into
# /dev/shm), BENCH_KEEP (0 leaves out the rows of what keeping the files already there costs),
# BENCH_CACHE (where the generated trees and packages are kept between runs, default
# /tmp/scale-bench), BENCH_WORK (where the results are written, default a new folder in $TMPDIR
# or /tmp; the rig's servers keep their homes in $TMPDIR too: TMPDIR=/dev/shm takes the disk
# out), BENCH_POOL_BENCH (another pool-bench to measure, an earlier build's say; default
# BUILD_DIR/bin/pool-bench).
# Needs zip and unzip for the zip rows, lftp (Debian's lftp), pure-ftpd, and vsftpd unpacked as scripts/deps.sh does; run as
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
pool_bench=${BENCH_POOL_BENCH:-$build/bin/pool-bench}
counts=${BENCH_COUNTS:-25000 200000}
runs=${BENCH_RUNS:-3}
upload_runs=${BENCH_UPLOAD_RUNS:-1}
uploads=${BENCH_UPLOAD:-1}
tmpfs=${BENCH_TMPFS:-1}
keep=${BENCH_KEEP:-1}
zips=${BENCH_ZIP:-1}
cache=${BENCH_CACHE:-/tmp/scale-bench}
work=${BENCH_WORK:-$(mktemp -d "${TMPDIR:-/tmp}/tw-scale-XXXXXX")}
needed="tar python3 /usr/bin/time"
[ "$uploads" != 1 ] || needed="lftp $needed"
[ "$zips" != 1 ] || needed="zip unzip $needed"
for cmd in $needed; do
  command -v "$cmd" >/dev/null || { echo "missing $cmd (apt-get install lftp time)" >&2; exit 1; }
done
mkdir -p "$cache" "$work"
shm=""
[ "$tmpfs" != 1 ] || shm=$(mktemp -d /dev/shm/tw-scale-XXXXXX)

rig_pid=""
cleanup() {
  # The servers end with their tool (which stops them on a signal as on the end of its input).
  if [ -n "$rig_pid" ]; then
    kill -TERM "$rig_pid" 2>/dev/null || true
    wait "$rig_pid" 2>/dev/null || true
  fi
  [ -z "$shm" ] || rm -rf "$shm"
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
# Names and sizes of every file below a folder, sorted: a quick check of a copy. The check's work
# folders (helper files, kept originals) are left out: they are not the package's.
listing() { (cd "$1" && find . -name 'twk-work-dir-*' -prune -o -type f -printf '%P %s\n' | LC_ALL=C sort); }
same_tree() {  # same_tree REFERENCE COPY FULL
  if [ "$3" = 1 ]; then
    diff -rq -x 'twk-work-dir-*' "$1" "$2" >/dev/null
  else
    [ "$(listing "$1")" = "$(listing "$2")" ]
  fi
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

results=()
# Each row is shown as soon as it is measured, and all of them again at the end.
row() { results+=("$1"); echo "$1"; }
# line COUNT WHAT OURS_S OURS_KB REF_S REF_KB: one row with the ratio (an empty KB stays empty).
line() {
  local ours_mb="" ref_mb=""
  [ -z "$4" ] || ours_mb=$(mb "$4")
  [ -z "$6" ] || ref_mb=$(mb "$6")
  row "$(printf '%-8s %-26s %9s %9s %9s %9s %7s' "$1" "$2" "$3" "$ours_mb" "$5" "$ref_mb" "$(ratio "$3" "$5")")"
}

# ---- the servers ---------------------------------------------------------------------------
# shellcheck source=bench/rig_servers.sh
source bench/rig_servers.sh
if [ "$uploads" = 1 ]; then start_rig_servers "$build"; fi

# Our extraction beside tar's, into folders below PLACE. Each round runs ours cold, tar, ours
# after the read-ahead, tar again: a disturbance of the machine falls on both sides. The best of
# each is kept; both of ours are set against the best of tar's. Each of our runs is the first
# install into its target: its run records (journal, lock) go to a home of the bench's own,
# emptied before it, so no run meets the journal the one before left.
extraction() {  # extraction PLACE LABEL
  local place=$1 label=$2 run mode full=1 s kb t tkb
  local cold_s=() cold_kb=() warm_s=() warm_kb=() walk_s=() tar_s=() tar_kb=()
  echo "extracting $count files ($bytes bytes)${label:+ to $label}, $runs round(s)..."
  for run in $(seq "$runs"); do
    for mode in cold ahead; do
      rm -rf "$place/x-ours" "$work/home"; mkdir -p "$place/x-ours" "$work/home"
      sync
      if [ "$mode" = cold ]; then
        out=$(HOME="$work/home" "$pool_bench" extract "$setup" "$place/x-ours") ||
          { echo "our extraction failed: $out" >&2; exit 1; }
        cold_s+=("$(echo "$out" | field seconds)"); cold_kb+=("$(echo "$out" | field peak_kb)")
      else
        out=$(HOME="$work/home" "$pool_bench" extract "$setup" "$place/x-ours" --ahead) ||
          { echo "our extraction failed: $out" >&2; exit 1; }
        warm_s+=("$(echo "$out" | field seconds)"); warm_kb+=("$(echo "$out" | field peak_kb)")
        walk_s+=("$(echo "$out" | field walk_seconds)")
      fi
      same_tree "$tree" "$place/x-ours/app" "$full" || { echo "our extraction differs from the tree" >&2; exit 1; }
      full=0
      rm -rf "$place/x-ours" "$work/home" "$place/x-tar"; mkdir -p "$place/x-tar"
      sync
      read -r s kb < <(measure tar -xzf "$dir/app.tgz" -C "$place/x-tar")
      tar_s+=("$s"); tar_kb+=("$kb")
      rm -rf "$place/x-tar"
    done
  done
  t=$(best "${tar_s[@]}"); tkb=$(most "${tar_kb[@]}")
  line "$count" "extract cold vs tar${label:+, $label}" "$(best "${cold_s[@]}")" "$(most "${cold_kb[@]}")" "$t" "$tkb"
  line "$count" "extract ahead vs tar${label:+, $label}" "$(best "${warm_s[@]}")" "$(most "${warm_kb[@]}")" "$t" "$tkb"
  row "$(printf '%-8s %-26s %9s' "$count" "  (read ahead)" "$(best "${walk_s[@]}")")"
  [ -n "$label" ] || tgz_walk=$(best "${walk_s[@]}")
}

# Our extraction of the zip package beside unzip -q of the same zip, into folders below the
# work folder, in the same turns as extraction above (ours cold, unzip, ours after the
# read-ahead, unzip again); the read-ahead's time is set beside the tar.gz package's
# (TGZ_WALK_SECONDS), since the upload reads ahead through the same reader.
zip_extraction() {  # zip_extraction TGZ_WALK_SECONDS
  local place=$work run mode full=1 s kb u ukb
  local cold_s=() cold_kb=() warm_s=() warm_kb=() walk_s=() walk_kb=() unzip_s=() unzip_kb=()
  echo "extracting $count files from the zip package, $runs round(s)..."
  for run in $(seq "$runs"); do
    for mode in cold ahead; do
      rm -rf "$place/x-ours" "$work/home"; mkdir -p "$place/x-ours" "$work/home"
      sync
      if [ "$mode" = cold ]; then
        out=$(HOME="$work/home" "$pool_bench" extract "$setup_zip" "$place/x-ours") ||
          { echo "our zip extraction failed: $out" >&2; exit 1; }
        cold_s+=("$(echo "$out" | field seconds)"); cold_kb+=("$(echo "$out" | field peak_kb)")
      else
        out=$(HOME="$work/home" "$pool_bench" extract "$setup_zip" "$place/x-ours" --ahead) ||
          { echo "our zip extraction failed: $out" >&2; exit 1; }
        warm_s+=("$(echo "$out" | field seconds)"); warm_kb+=("$(echo "$out" | field peak_kb)")
        walk_s+=("$(echo "$out" | field walk_seconds)")
      fi
      same_tree "$tree" "$place/x-ours/app" "$full" || { echo "our zip extraction differs from the tree" >&2; exit 1; }
      full=0
      rm -rf "$place/x-ours" "$work/home" "$place/x-unzip"; mkdir -p "$place/x-unzip"
      sync
      read -r s kb < <(measure unzip -q "$dir/app.zip" -d "$place/x-unzip")
      unzip_s+=("$s"); unzip_kb+=("$kb")
      rm -rf "$place/x-unzip"
    done
  done
  u=$(best "${unzip_s[@]}"); ukb=$(most "${unzip_kb[@]}")
  line "$count" "zip extract cold vs unzip" "$(best "${cold_s[@]}")" "$(most "${cold_kb[@]}")" "$u" "$ukb"
  line "$count" "zip extract ahead vs unzip" "$(best "${warm_s[@]}")" "$(most "${warm_kb[@]}")" "$u" "$ukb"
  line "$count" "  zip read ahead vs tar.gz" "$(best "${walk_s[@]}")" "" "$1" ""
}

# What keeping the files that were there costs locally, the wizard's way: the check of the local
# folder (lock, journal, package and work folder, helper files, the read-ahead; not timed), then
# the extraction into an empty folder; then the same install over the tree it left, whose check
# lets go of the first install's work folder and whose extraction moves every file of that tree
# into its own work folder's kept folder before it writes the file anew. The second must leave
# the tree in place and the whole earlier tree kept. Its row has the first as the reference. The
# run records (journals, locks) go to a home of the bench's own.
local_keeping() {
  local x="$work/x-keep" run full=1 s_fresh=() s_over=() kb_fresh=() kb_over=() f
  echo "extracting $count files with a work folder into an empty folder and over the tree, $runs round(s)..."
  for run in $(seq "$runs"); do
    rm -rf "$x" "$work/home"; mkdir -p "$x" "$work/home"
    sync
    out=$(HOME="$work/home" BENCH_WORK_DIR=twk-work-dir-1 "$pool_bench" extract "$setup" "$x" --ahead) ||
      { echo "our extraction with a work folder failed: $out" >&2; exit 1; }
    s_fresh+=("$(echo "$out" | field seconds)"); kb_fresh+=("$(echo "$out" | field peak_kb)")
    [ -d "$x/app/twk-work-dir-1" ] || { echo "the check made no work folder" >&2; exit 1; }
    [ ! -e "$x/app/twk-work-dir-1/kept" ] || { echo "an extraction into an empty folder kept something" >&2; exit 1; }
    same_tree "$tree" "$x/app" "$full" || { echo "our extraction with a work folder differs from the tree" >&2; exit 1; }
    sync
    out=$(HOME="$work/home" BENCH_WORK_DIR=twk-work-dir-2 "$pool_bench" extract "$setup" "$x" --ahead) ||
      { echo "our extraction over the tree failed: $out" >&2; exit 1; }
    s_over+=("$(echo "$out" | field seconds)"); kb_over+=("$(echo "$out" | field peak_kb)")
    [ ! -e "$x/app/twk-work-dir-1" ] || { echo "the first install's work folder was left" >&2; exit 1; }
    f=$x/app/twk-work-dir-2/kept/app
    if [ "$full" = 1 ]; then diff -rq "$tree" "$f" >/dev/null; else [ "$(listing "$f")" = "$(listing "$tree")" ]; fi ||
      { echo "the extraction over the tree did not keep the whole earlier tree" >&2; exit 1; }
    same_tree "$tree" "$x/app" "$full" || { echo "the extraction over the tree differs from the tree" >&2; exit 1; }
    full=0
  done
  rm -rf "$x" "$work/home"
  f=$(best "${s_fresh[@]}")
  line "$count" "local keep, none there" "$f" "$(most "${kb_fresh[@]}")" "$f" ""
  line "$count" "local keep, all there" "$(best "${s_over[@]}")" "$(most "${kb_over[@]}")" "$f" ""
}

# What keeping the files that were there costs, beside the plain upload (PLAIN_SECONDS): an
# upload with a work folder, as the wizard's runs have, into an empty folder (nothing to keep),
# then one over the tree it left (every file moved into the work folder's kept folder before its
# own is sent). The second must leave the tree in place and the whole earlier tree kept. The
# first row has the plain upload as its reference, the second the first: the install over the
# tree beside the same install into an empty folder. Each has a home of its own, so the second
# finds no journal of the first, as after a first install that finished; the work folders are
# named as the wizard names them, which a journal requires.
keeping() {  # keeping SERVER PLAIN_SECONDS
  local server=$1 plain=$2 h=${home[$1]} run s_fresh=() s_over=() kb_fresh=() kb_over=()
  for run in $(seq "$upload_runs"); do
    fresh "$h" ours
    settle
    rm -rf "$work/home-first" "$work/home-over"; mkdir -p "$work/home-first" "$work/home-over"
    out=$(HOME="$work/home-first" BENCH_WORK_DIR=twk-work-dir-101 BENCH_FTP_PASSWORD="${password[$server]}" "$pool_bench" upload \
      "$setup" 127.0.0.1 "${port[$server]}" "${user[$server]}" ours 5 --ahead) || { echo "our keeping upload to $server failed: $out" >&2; exit 1; }
    s_fresh+=("$(echo "$out" | field seconds)"); kb_fresh+=("$(echo "$out" | field peak_kb)")
    [ ! -e "$h/ours/app/twk-work-dir-101" ] || { echo "an upload into an empty folder kept something on $server" >&2; exit 1; }
    settle
    out=$(HOME="$work/home-over" BENCH_WORK_DIR=twk-work-dir-102 BENCH_FTP_PASSWORD="${password[$server]}" "$pool_bench" upload \
      "$setup" 127.0.0.1 "${port[$server]}" "${user[$server]}" ours 5 --ahead) || { echo "our upload over the tree on $server failed: $out" >&2; exit 1; }
    s_over+=("$(echo "$out" | field seconds)"); kb_over+=("$(echo "$out" | field peak_kb)")
    [ "$(listing "$h/ours/app/twk-work-dir-102/kept/app")" = "$(listing "$tree")" ] ||
      { echo "the upload over the tree on $server did not keep the earlier tree" >&2; exit 1; }
    rm -rf "${h:?}/ours/app/twk-work-dir-102"
    same_tree "$tree" "$h/ours/app" 0 || { echo "the upload over the tree on $server differs from the tree" >&2; exit 1; }
    rm -rf "${h:?}/ours"
  done
  local f
  f=$(best "${s_fresh[@]}")
  line "$count" "  keep, none there" "$f" "$(most "${kb_fresh[@]}")" "$plain" ""
  line "$count" "  keep, all there" "$(best "${s_over[@]}")" "$(most "${kb_over[@]}")" "$f" ""
}

for count in $counts; do
  # ---- the package ---------------------------------------------------------------------------
  dir="$cache/$count"
  if [ ! -d "$dir/tree/app" ] || [ ! -f "$dir/app.tgz" ]; then
    echo "generating $count files..."
    rm -rf "$dir"; mkdir -p "$dir/tree"
    python3 bench/make_tree.py "$dir/tree" "$count"
    tar --format=gnu -C "$dir/tree" -czf "$dir/app.tgz" app
  fi
  # The package carries the check's helper files, as a real one does (the local keeping rows run
  # the check); an installer made from another description is made again.
  mkdir -p "$dir/docs/locale-files"
  echo docs > "$dir/docs/locale-files/note.txt"
  cp tests/php/twk-test.php tests/php/twk-untar.php "$dir/"
  {
    echo "name Scale"
    echo "package-folder app"
    echo "entries $(find "$dir/tree/app" | wc -l)"
    echo "total-bytes $(du -sb "$dir/tree/app" | cut -f1)"
    echo "local-install 1"
    echo "helper test twk-test.php file:twk-test.php"
    echo "helper untar twk-untar.php file:twk-untar.php"
  } > "$dir/manifest.want"
  if [ ! -f "$dir/setup.bin" ] || ! cmp -s "$dir/manifest.want" "$dir/manifest.desc"; then
    mv "$dir/manifest.want" "$dir/manifest.desc"
    python3 tests/fixtures/make_installer.py "$dir/setup.bin.part" --build-dir "$build" \
      --manifest-desc "$dir/manifest.desc" --section-b "$dir/app.tgz" --docs "$dir/docs" >/dev/null
    mv "$dir/setup.bin.part" "$dir/setup.bin"
  fi
  # The same tree and description as a zip package (folders as entries of their own, as
  # zip -r writes them).
  if [ "$zips" = 1 ]; then
    if [ ! -f "$dir/app.zip" ]; then
      rm -f "$dir/app.zip.part"
      (cd "$dir/tree" && zip -qr -X "$dir/app.zip.part" app)
      mv "$dir/app.zip.part" "$dir/app.zip"
    fi
    if [ ! -f "$dir/setup-zip.bin" ] || ! cmp -s "$dir/manifest.desc" "$dir/manifest-zip.desc"; then
      python3 tests/fixtures/make_installer.py "$dir/setup-zip.bin.part" --build-dir "$build" \
        --manifest-desc "$dir/manifest.desc" --section-b "$dir/app.zip" --docs "$dir/docs" >/dev/null
      mv "$dir/setup-zip.bin.part" "$dir/setup-zip.bin"
      cp "$dir/manifest.desc" "$dir/manifest-zip.desc"
    fi
  fi
  tree="$dir/tree/app"
  setup="$work/$count/setup.bin"  # the run log and unpacked files go beside the installer
  rm -rf "${work:?}/$count"; mkdir -p "$work/$count"
  ln "$dir/setup.bin" "$setup" 2>/dev/null || cp "$dir/setup.bin" "$setup"
  bytes=$(du -sb "$tree" | cut -f1)
  setup_zip="$work/$count/zip/setup.bin"
  if [ "$zips" = 1 ]; then
    mkdir -p "$work/$count/zip"
    ln "$dir/setup-zip.bin" "$setup_zip" 2>/dev/null || cp "$dir/setup-zip.bin" "$setup_zip"
  fi

  # ---- extraction ----------------------------------------------------------------------------
  extraction "$work" ""
  [ -z "$shm" ] || extraction "$shm" tmpfs
  [ "$zips" != 1 ] || zip_extraction "$tgz_walk"
  [ "$keep" != 1 ] || local_keeping

  # ---- upload --------------------------------------------------------------------------------
  for server in "${servers[@]}"; do
    h=${home[$server]}
    echo "uploading $count files to $server, $upload_runs run(s)..."
    ours_s=(); ours_kb=(); ours_walk=(); lftp_s=(); lftp_kb=()
    script="$work/lftp.script"
    for run in $(seq "$upload_runs"); do
      full=$([ "$run" = 1 ] && echo 1 || echo 0)
      fresh "$h" ours
      settle
      out=$(BENCH_FTP_PASSWORD="${password[$server]}" "$pool_bench" upload "$setup" 127.0.0.1 \
        "${port[$server]}" "${user[$server]}" ours 5 --ahead) || { echo "our upload to $server failed: $out" >&2; exit 1; }
      same_tree "$tree" "$h/ours/app" "$full" || { echo "our upload to $server differs from the tree" >&2; exit 1; }
      ours_s+=("$(echo "$out" | field seconds)"); ours_kb+=("$(echo "$out" | field peak_kb)")
      ours_walk+=("$(echo "$out" | field walk_seconds)")
      rm -rf "${h:?}/ours"

      fresh "$h" lftp
      # The login goes through a private script file, not the command line.
      (umask 077; printf '%s\n' "set cmd:fail-exit yes" "set net:max-retries 2" "set ftp:ssl-allow no" \
        "open -u ${user[$server]},${password[$server]} -p ${port[$server]} 127.0.0.1" \
        "mirror -R --parallel=5 $tree /lftp/app" "quit" > "$script")
      settle
      read -r s kb < <(measure lftp -f "$script") || { echo "lftp to $server failed" >&2; exit 1; }
      same_tree "$tree" "$h/lftp/app" 0 || { echo "lftp's upload to $server differs from the tree" >&2; exit 1; }
      lftp_s+=("$s"); lftp_kb+=("$kb")
      rm -rf "${h:?}/lftp"
    done
    o=$(best "${ours_s[@]}"); l=$(best "${lftp_s[@]}")
    line "$count" "upload $server vs lftp" "$o" "$(most "${ours_kb[@]}")" "$l" "$(most "${lftp_kb[@]}")"
    # The zip package's upload, its reading ahead (which queues the files) beside the tar.gz's.
    if [ "$zips" = 1 ]; then
      zip_s=(); zip_kb=(); zip_walk=()
      for run in $(seq "$upload_runs"); do
        fresh "$h" ours
        settle
        out=$(BENCH_FTP_PASSWORD="${password[$server]}" "$pool_bench" upload "$setup_zip" 127.0.0.1 \
          "${port[$server]}" "${user[$server]}" ours 5 --ahead) || { echo "our zip upload to $server failed: $out" >&2; exit 1; }
        same_tree "$tree" "$h/ours/app" 0 || { echo "our zip upload to $server differs from the tree" >&2; exit 1; }
        zip_s+=("$(echo "$out" | field seconds)"); zip_kb+=("$(echo "$out" | field peak_kb)")
        zip_walk+=("$(echo "$out" | field walk_seconds)")
        rm -rf "${h:?}/ours"
      done
      line "$count" "  zip upload vs lftp" "$(best "${zip_s[@]}")" "$(most "${zip_kb[@]}")" "$l" "$(most "${lftp_kb[@]}")"
      line "$count" "  zip read ahead vs tar.gz" "$(best "${zip_walk[@]}")" "" "$(best "${ours_walk[@]}")" ""
    fi
    [ "$keep" != 1 ] || keeping "$server" "$o"
  done
done

# ---- report --------------------------------------------------------------------------------
printf '\n%-8s %-26s %9s %9s %9s %9s %7s\n' files what "ours s" "ours MB" "ref s" "ref MB" ratio
printf '%s\n' "${results[@]}"
echo "targets: extract ahead <= 1.05, cold <= 1.30 (tmpfs too); zip extract <= 1.05; keep, all there <= 1.50 (local and"
echo "         on each server, beside keep, none there);"
echo "         upload <= 0.60; peak at 200000 files under 60 MB (extract and upload)"
