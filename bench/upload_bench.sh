#!/usr/bin/env bash
# Upload and extraction speed of the driver against the reference tools, on the WordPress tree
# from Debian's wordpress package (about 2,500 files, 56 MB) packed as a tar.gz installation
# executable. Prints, side by side, each the best of BENCH_RUNS runs taken in turns (ours, the
# reference, ours, the reference...) so that other work on the machine weighs on both alike:
#   - our upload over 5 connections vs lftp "mirror -R --parallel=5" of the same tree, to the
#     rig's pure-ftpd and to the rig's vsftpd (bin/rig-servers starts both as the tests do), with
#     the size check, a work folder, the kept files and the journal on as in the wizard's runs,
#     and the package read through and queued ahead as the wizard does once the account is
#     checked (that reading's time is printed apart: the user is still in the wizard then);
#   - tar -xzf straight into the server's folder (the floor);
#   - our local extraction vs tar -xzf into a folder;
#   - the peak memory of ours.
# Every upload is checked against the tree (the first of each kind byte for byte, the later ones
# by names and sizes). Targets: upload <= 0.60 x lftp on both servers, extraction within
# 1.3 x tar -xzf, peak memory independent of file sizes.
#
#   bench/upload_bench.sh [BUILD_DIR]      (default: build)
# Environment: BENCH_RUNS (runs of each, default 3), BENCH_POOL_BENCH (another pool-bench to
# measure, an earlier build's say; default BUILD_DIR/bin/pool-bench). Needs lftp, pure-ftpd and vsftpd unpacked as
# scripts/deps.sh does; run as root (the rig's servers need it). A server that is missing is
# reported and left out.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-build}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
cmake --build "$build" --target pool-bench make-manifest rig-servers >/dev/null
pool_bench=${BENCH_POOL_BENCH:-$build/bin/pool-bench}
# The reference tool is installed here, never by the tests.
if ! command -v lftp >/dev/null; then
  echo "installing lftp (the reference)..."
  { apt-get install -y lftp >/dev/null 2>&1 || { apt-get update >/dev/null 2>&1 && apt-get install -y lftp >/dev/null 2>&1; }; } ||
    { echo "lftp could not be installed (apt-get install lftp)" >&2; exit 1; }
fi
for cmd in lftp dpkg-deb tar; do
  command -v "$cmd" >/dev/null || { echo "missing $cmd" >&2; exit 1; }
done
python=python3
[ -x /usr/bin/python3 ] && python=/usr/bin/python3

work=$(mktemp -d /tmp/tw-bench-XXXXXX)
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

# ---- the tree --------------------------------------------------------------------------------
echo "preparing the WordPress tree..."
(cd "$work" && apt-get download wordpress >/dev/null 2>&1) || { echo "apt-get download wordpress failed" >&2; exit 1; }
dpkg-deb -x "$work"/wordpress_*.deb "$work/deb"
mkdir -p "$work/app"
cp -a "$work/deb/usr/share/wordpress" "$work/app/wordpress"
# Dangling links would be copied differently by each method: drop them, and turn the rest into
# the files they point to, so every method copies the same plain tree.
find "$work/app" -xtype l -delete
find "$work/app" -type l -exec sh -c 'for l; do cp --remove-destination "$(readlink -f "$l")" "$l"; done' _ {} +
tree="$work/app/wordpress"
files=$(find "$work/app" -type f | wc -l)
bytes=$(du -sb "$work/app" | cut -f1)
entries=$(find "$tree" | wc -l)

mkdir -p "$work/docs/locale-files"
echo docs > "$work/docs/locale-files/note.txt"
cat > "$work/manifest.desc" <<EOF
name WordPress
package-folder wordpress
entries $entries
total-bytes $bytes
local-install 1
EOF
"$python" tests/fixtures/make_installer.py "$work/setup.bin" --build-dir "$build" \
  --manifest-desc "$work/manifest.desc" --app "$work/app" --app-format tgz --docs "$work/docs" >/dev/null
# The same archive as a file of its own, for tar.
(cd "$work/app" && tar -czf "$work/app.tgz" wordpress)

# ---- the servers -------------------------------------------------------------------------------
# shellcheck source=bench/rig_servers.sh
source bench/rig_servers.sh
start_rig_servers "$build"

py() { "$python" -c "$@"; }
now() { date +%s.%N; }
elapsed() { py "import sys; print('%.3f' % (float(sys.argv[2]) - float(sys.argv[1])))" "$1" "$2"; }
ratio() { py "import sys; print('%.2f' % (float(sys.argv[1]) / float(sys.argv[2])))" "$1" "$2"; }
field() { sed -n "s/.*\b$1=\([0-9.]*\).*/\1/p"; }
best() { py "import sys; print(min(sys.argv[1:], key=float))" "$@"; }
most() { py "import sys; print(max(sys.argv[1:], key=float))" "$@"; }
runs=${BENCH_RUNS:-3}
# An empty folder owned by the owner of a server's home.
fresh() {  # fresh HOME NAME
  rm -rf "${1:?}/$2"; mkdir -p "$1/$2"; chown "$(stat -c %u:%g "$1")" "$1/$2"
}
# The work folder (helper files, kept originals) is left out: it is not the package's.
listing() { (cd "$1" && find . -name 'twk-*' -prune -o -type f -printf '%P %s\n' | LC_ALL=C sort); }
same_tree() {  # same_tree REFERENCE COPY FULL
  if [ "$3" = 1 ]; then diff -rq -x 'twk-*' "$1" "$2" >/dev/null; else [ "$(listing "$1")" = "$(listing "$2")" ]; fi
}
# Waits (at most 20 seconds) for the connections of the run before to leave TIME_WAIT: every
# file of an upload is a data connection of its own, and a table full of the last run's closed
# connections slows the next run's connects, whichever tool it is. The runs take turns, so what
# is left after the wait weighs on both alike.
settle() {
  local i
  for i in $(seq 20); do
    [ "$(ss -tan state time-wait | tail -n +2 | wc -l)" -lt 1000 ] && return 0
    sleep 1
  done
}

# ---- upload: ours vs lftp, in turns ------------------------------------------------------------
echo "uploading $files files, $bytes bytes, to ${servers[*]}, best of $runs runs each..."
declare -A ours_s ours_kb ours_walk lftp_s
floor_all=(); ours_ex_all=(); ours_ex_kb_all=(); tar_all=()
script="$work/lftp.script"
for run in $(seq "$runs"); do
  full=$([ "$run" = 1 ] && echo 1 || echo 0)
  for server in "${servers[@]}"; do
    h=${home[$server]}
    fresh "$h" ours
    settle
    # The wizard's road: a work folder (kept files, journal), and the package read through and
    # its files queued once the account was checked, before Install (timed apart).
    out=$(BENCH_WORK_DIR=twk-bench-1 BENCH_FTP_PASSWORD="${password[$server]}" "$pool_bench" upload \
      "$work/setup.bin" 127.0.0.1 "${port[$server]}" "${user[$server]}" ours 5 --ahead) ||
      { echo "our upload to $server failed: $out" >&2; exit 1; }
    [ ! -e "$h/ours/wordpress/twk-bench-1/kept" ] || { echo "our upload into an empty folder kept something" >&2; exit 1; }
    same_tree "$tree" "$h/ours/wordpress" "$full" || { echo "our upload to $server differs from the tree" >&2; exit 1; }
    ours_s[$server]+=" $(echo "$out" | field seconds)"
    ours_kb[$server]+=" $(echo "$out" | field peak_kb)"
    ours_walk[$server]+=" $(echo "$out" | field walk_seconds)"
    rm -rf "${h:?}/ours"

    fresh "$h" lftp
    # The login goes through a private script file, not the command line.
    (umask 077; cat > "$script" <<EOF
set cmd:fail-exit yes
set net:max-retries 2
set ftp:ssl-allow no
open -u ${user[$server]},${password[$server]} -p ${port[$server]} 127.0.0.1
mirror -R --parallel=5 $tree /lftp/wordpress
quit
EOF
    )
    settle
    t0=$(now)
    lftp -f "$script" >"$work/lftp.log" 2>&1 || { echo "lftp to $server failed: $(tail -3 "$work/lftp.log")" >&2; exit 1; }
    t1=$(now)
    same_tree "$tree" "$h/lftp/wordpress" "$full" || { echo "lftp's upload to $server differs from the tree" >&2; exit 1; }
    lftp_s[$server]+=" $(elapsed "$t0" "$t1")"
    rm -rf "${h:?}/lftp"
  done

  h=${home[${servers[0]}]}
  rm -rf "$h/floor"; mkdir -p "$h/floor"
  t0=$(now); tar -xzf "$work/app.tgz" -C "$h/floor"; t1=$(now)
  floor_all+=("$(elapsed "$t0" "$t1")")
  rm -rf "$h/floor"

  # ---- local extraction: ours vs tar -----------------------------------------------------------
  rm -rf "$work/local-ours" "$work/local-tar"; mkdir -p "$work/local-ours" "$work/local-tar"
  # Both extractions start with nothing left to write back from the uploads before them.
  sync
  out=$("$pool_bench" extract "$work/setup.bin" "$work/local-ours")
  [ "$(echo "$out" | field ok)" = 1 ] || { echo "our extraction failed: $out" >&2; exit 1; }
  same_tree "$tree" "$work/local-ours/wordpress" "$full" || { echo "our extraction differs" >&2; exit 1; }
  ours_ex_all+=("$(echo "$out" | field seconds)")
  ours_ex_kb_all+=("$(echo "$out" | field peak_kb)")
  sync
  t0=$(now); tar -xzf "$work/app.tgz" -C "$work/local-tar"; t1=$(now)
  tar_all+=("$(elapsed "$t0" "$t1")")
done

# ---- a network that resets connections: ours vs lftp, in turns, through the same proxy --------
# tests/rig/reset_proxy.py resets 1 connection in BENCH_RESET_CHANCE (default 200), control or
# data, both ways at its first chunk; within a run both tools meet the same draws (one seed).
# lftp reconnects after a second, not its default half minute, and tries each thing 10 times.
# Target: ours <= 2 x lftp, finished whole with no question asked (attempts=1).
chance=${BENCH_RESET_CHANCE:-200}
proxy_pid=""
start_proxy() {  # start_proxy SERVER_PORT SEED: sets proxy_port
  rm -f "$work/proxy.port"
  "$python" tests/rig/reset_proxy.py --server-port "$1" --chance "$chance" --seed "$2" \
    --port-file "$work/proxy.port" --log "$work/proxy.log" >/dev/null 2>&1 &
  proxy_pid=$!
  local i
  for i in $(seq 200); do [ -s "$work/proxy.port" ] && break; sleep 0.05; done
  proxy_port=$(cat "$work/proxy.port")
}
stop_proxy() {
  if [ -n "$proxy_pid" ]; then
    kill "$proxy_pid" 2>/dev/null || true
    wait "$proxy_pid" 2>/dev/null || true
  fi
  proxy_pid=""
}
trap 'stop_proxy; cleanup' EXIT
declare -A reset_ours reset_lftp reset_attempts reset_count
echo "uploading through a proxy that resets 1 connection in $chance, best of $runs runs each..."
for run in $(seq "$runs"); do
  for server in "${servers[@]}"; do
    h=${home[$server]}
    fresh "$h" ours
    settle
    start_proxy "${port[$server]}" "$run"
    out=$(BENCH_WORK_DIR=twk-bench-1 BENCH_FTP_PASSWORD="${password[$server]}" timeout 900 "$pool_bench" upload \
      "$work/setup.bin" 127.0.0.1 "$proxy_port" "${user[$server]}" ours 5 --ahead) ||
      { echo "our upload to $server through the proxy failed: $out" >&2; exit 1; }
    reset_count[$server]+=" $(grep -c '^RESET' "$work/proxy.log" || true)"
    stop_proxy
    same_tree "$tree" "$h/ours/wordpress" 1 || { echo "our upload to $server through the proxy differs" >&2; exit 1; }
    reset_ours[$server]+=" $(echo "$out" | field seconds)"
    reset_attempts[$server]+=" $(echo "$out" | field attempts)"
    rm -rf "${h:?}/ours"

    fresh "$h" lftp
    settle
    start_proxy "${port[$server]}" "$run"
    (umask 077; cat > "$script" <<EOF
set cmd:fail-exit yes
set net:max-retries 10
set net:reconnect-interval-base 1
set net:reconnect-interval-multiplier 1
set net:timeout 15
set ftp:ssl-allow no
open -u ${user[$server]},${password[$server]} -p $proxy_port 127.0.0.1
mirror -R --parallel=5 $tree /lftp/wordpress
quit
EOF
    )
    t0=$(now)
    timeout 900 lftp -f "$script" >"$work/lftp.log" 2>&1 || { echo "lftp to $server through the proxy failed: $(tail -3 "$work/lftp.log")" >&2; exit 1; }
    t1=$(now)
    stop_proxy
    same_tree "$tree" "$h/lftp/wordpress" 1 || echo "note: lftp's upload to $server through the proxy differs from the tree" >&2
    reset_lftp[$server]+=" $(elapsed "$t0" "$t1")"
    rm -rf "${h:?}/lftp"
  done
done

# ---- report --------------------------------------------------------------------------------------
printf '\n%-44s %10s %10s %8s %10s\n' "what ($files files, $bytes bytes)" "ours (s)" "ref (s)" "ratio" "ours KB"
for server in "${servers[@]}"; do
  # shellcheck disable=SC2086
  o=$(best ${ours_s[$server]}); l=$(best ${lftp_s[$server]}); kb=$(most ${ours_kb[$server]})
  printf '%-44s %10s %10s %8s %10s\n' "upload to $server vs lftp mirror -R" "$o" "$l" "$(ratio "$o" "$l")" "$kb"
  printf '%-44s %10s\n' "  every run, ours | lftp" "$(echo ${ours_s[$server]}) | $(echo ${lftp_s[$server]})"
  # shellcheck disable=SC2086
  printf '%-44s %10s\n' "  (read ahead, before Install)" "$(best ${ours_walk[$server]})"
done
o=$(best ${ours_s[${servers[0]}]}); f=$(best "${floor_all[@]}")
printf '%-44s %10s %10s %8s\n' "upload to ${servers[0]} vs tar -xzf into its folder" "$o" "$f" "$(ratio "$o" "$f")"
o=$(best "${ours_ex_all[@]}"); t=$(best "${tar_all[@]}")
printf '%-44s %10s %10s %8s %10s\n' "local extraction vs tar -xzf" "$o" "$t" "$(ratio "$o" "$t")" "$(most "${ours_ex_kb_all[@]}")"
for server in "${servers[@]}"; do
  # shellcheck disable=SC2086
  o=$(best ${reset_ours[$server]}); l=$(best ${reset_lftp[$server]})
  printf '%-44s %10s %10s %8s\n' "upload to $server, 1 in $chance reset, vs lftp" "$o" "$l" "$(ratio "$o" "$l")"
  printf '%-44s %10s\n' "  every run, ours | lftp" "$(echo ${reset_ours[$server]}) | $(echo ${reset_lftp[$server]})"
  printf '%-44s %10s\n' "  resets in our runs; our attempts" "$(echo ${reset_count[$server]}); $(echo ${reset_attempts[$server]})"
done
echo "targets: upload ratio <= 0.60 vs lftp on each server; extraction ratio <= 1.30; memory flat in file sizes;"
echo "         through the resetting proxy <= 2 x lftp, whole, with one attempt (no question asked)"
