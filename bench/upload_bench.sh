#!/usr/bin/env bash
# Upload and extraction speed of the driver against the reference tools, on the WordPress tree
# from Debian's wordpress package (about 2,500 files, 56 MB) packed as a tar.gz installation
# executable. Prints, side by side:
#   - our upload over 5 connections to a loopback pure-ftpd (fast-hash login) vs
#     lftp "mirror -R --parallel=5" of the same tree to the same server;
#   - tar -xzf straight into the server's folder (the floor);
#   - our local extraction vs tar -xzf into a folder;
#   - the peak memory of ours.
# Targets: upload no slower than lftp, extraction within 1.3 x tar -xzf, peak memory independent
# of file sizes.
#
#   bench/upload_bench.sh [BUILD_DIR]      (default: build; needs bin/pool-bench, bin/make-manifest)
# Each figure is the best of BENCH_RUNS runs (default 3), as other work on the machine only ever
# slows a run down.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-build}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
for tool in pool-bench make-manifest; do
  if [ ! -x "$build/bin/$tool" ]; then
    echo "missing $build/bin/$tool: cmake --build $build --target pool-bench make-manifest" >&2
    exit 1
  fi
done
for cmd in pure-ftpd pure-pw lftp openssl dpkg-deb; do
  command -v "$cmd" >/dev/null || { echo "missing $cmd (apt-get install pure-ftpd lftp)" >&2; exit 1; }
done
python=python3
[ -x /usr/bin/python3 ] && python=/usr/bin/python3

work=$(mktemp -d /tmp/tw-bench-XXXXXX)
ftpd_pid=""
cleanup() {
  if [ -n "$ftpd_pid" ]; then kill "$ftpd_pid" 2>/dev/null || true; wait "$ftpd_pid" 2>/dev/null || true; fi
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
files=$(find "$work/app" -type f | wc -l)
bytes=$(du -sb "$work/app" | cut -f1)
entries=$(find "$work/app/wordpress" | wc -l)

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

# ---- the server --------------------------------------------------------------------------------
user=twbench
password=$(openssl rand -hex 12)
id twftp >/dev/null 2>&1 || useradd -r -M -s /usr/sbin/nologin twftp
uid=$(id -u twftp); gid=$(id -g twftp)
home="$work/home"
mkdir -p "$home"
chown "$uid:$gid" "$home"
echo "$user:$(openssl passwd -6 "$password"):$uid:$gid::$home/./::::::::::::" > "$work/pureftpd.passwd"
pure-pw mkdb "$work/pureftpd.pdb" -f "$work/pureftpd.passwd" >/dev/null
port=$("$python" -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
pure-ftpd -S "127.0.0.1,$port" -l "puredb:$work/pureftpd.pdb" -E -H -A -u 1 -c 50 -C 50 \
  -g "$work/pure-ftpd.pid" >"$work/pure-ftpd.log" 2>&1 &
ftpd_pid=$!
for _ in $(seq 50); do
  (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null && break
  sleep 0.1
done

fresh_folder() {  # a new empty folder in the FTP home, owned by the FTP user
  rm -rf "${home:?}/$1"; mkdir -p "$home/$1"; chown "$uid:$gid" "$home/$1"
}
now() { date +%s.%N; }
elapsed() { "$python" -c "import sys; print('%.3f' % (float(sys.argv[2]) - float(sys.argv[1])))" "$1" "$2"; }
ratio() { "$python" -c "import sys; print('%.2f' % (float(sys.argv[1]) / float(sys.argv[2])))" "$1" "$2"; }
field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p"; }
runs=${BENCH_RUNS:-3}
best() { "$python" -c "import sys; print(min(sys.argv[1:], key=float))" "$@"; }
most() { "$python" -c "import sys; print(max(sys.argv[1:], key=float))" "$@"; }

# ---- upload: ours vs lftp ----------------------------------------------------------------------
echo "uploading $files files, $bytes bytes, best of $runs runs..."
ours_up_all=(); ours_up_kb_all=(); lftp_all=(); floor_all=(); ours_ex_all=(); ours_ex_kb_all=(); tar_all=()
for _ in $(seq "$runs"); do
  fresh_folder ours
  out=$(BENCH_FTP_PASSWORD="$password" "$build/bin/pool-bench" upload "$work/setup.bin" 127.0.0.1 "$port" "$user" ours 5)
  [ "$(echo "$out" | field ok)" = 1 ] || { echo "our upload failed: $out" >&2; exit 1; }
  diff -r "$work/app/wordpress" "$home/ours/wordpress" >/dev/null || { echo "our upload differs from the tree" >&2; exit 1; }
  ours_up_all+=("$(echo "$out" | field seconds)")
  ours_up_kb_all+=("$(echo "$out" | field peak_kb)")

  fresh_folder lftp
  t0=$(now)
  lftp -u "$user,$password" -p "$port" 127.0.0.1 \
    -e "set cmd:fail-exit yes; set net:max-retries 1; mirror -R --parallel=5 $work/app/wordpress /lftp/wordpress; quit" \
    >"$work/lftp.log" 2>&1
  t1=$(now)
  lftp_all+=("$(elapsed "$t0" "$t1")")

  rm -rf "$home/floor"; mkdir -p "$home/floor"
  t0=$(now); tar -xzf "$work/app.tgz" -C "$home/floor"; t1=$(now)
  floor_all+=("$(elapsed "$t0" "$t1")")

  # ---- local extraction: ours vs tar -----------------------------------------------------------
  rm -rf "$work/local-ours" "$work/local-tar"; mkdir -p "$work/local-ours" "$work/local-tar"
  # Both extractions start with nothing left to write back from the uploads before them.
  sync
  out=$("$build/bin/pool-bench" extract "$work/setup.bin" "$work/local-ours")
  [ "$(echo "$out" | field ok)" = 1 ] || { echo "our extraction failed: $out" >&2; exit 1; }
  diff -r "$work/app/wordpress" "$work/local-ours/wordpress" >/dev/null || { echo "our extraction differs" >&2; exit 1; }
  ours_ex_all+=("$(echo "$out" | field seconds)")
  ours_ex_kb_all+=("$(echo "$out" | field peak_kb)")
  sync
  t0=$(now); tar -xzf "$work/app.tgz" -C "$work/local-tar"; t1=$(now)
  tar_all+=("$(elapsed "$t0" "$t1")")
done
ours_up=$(best "${ours_up_all[@]}"); lftp_up=$(best "${lftp_all[@]}"); floor_up=$(best "${floor_all[@]}")
ours_ex=$(best "${ours_ex_all[@]}"); tar_ex=$(best "${tar_all[@]}")
ours_up_kb=$(most "${ours_up_kb_all[@]}"); ours_ex_kb=$(most "${ours_ex_kb_all[@]}")

# ---- report --------------------------------------------------------------------------------------
printf '\n%-44s %10s %10s %8s\n' "what ($files files, $bytes bytes)" "ours (s)" "ref (s)" "ratio"
printf '%-44s %10s %10s %8s\n' "upload, 5 connections, vs lftp mirror -R" "$ours_up" "$lftp_up" "$(ratio "$ours_up" "$lftp_up")"
printf '%-44s %10s %10s %8s\n' "upload vs tar -xzf into the server folder" "$ours_up" "$floor_up" "$(ratio "$ours_up" "$floor_up")"
printf '%-44s %10s %10s %8s\n' "local extraction vs tar -xzf" "$ours_ex" "$tar_ex" "$(ratio "$ours_ex" "$tar_ex")"
printf '%-44s %10s\n' "peak memory, upload (KB)" "$ours_up_kb"
printf '%-44s %10s\n' "peak memory, extraction (KB)" "$ours_ex_kb"
echo "targets: upload ratio <= 1.00 vs lftp; extraction ratio <= 1.30; memory flat in file sizes"
