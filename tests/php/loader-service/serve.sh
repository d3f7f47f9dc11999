#!/bin/sh
# Runs the stand-in loader download service in the foreground until interrupted:
#   tests/php/loader-service/serve.sh [ADDRESS:PORT] [make_loader_archive.py flags...]
# It serves a fresh temporary folder holding the controller and a newly made loader archive,
# on 127.0.0.1:8089 unless told otherwise. Point the driver at it with
#   INSTALLER_LOADER_HOSTS=127.0.0.1:8089,127.0.0.1:8089 INSTALLER_LOADER_HTTPS=no
# (a server-to-server transfer needs the web server's PHP to reach the same address).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
where=${1:-127.0.0.1:8089}
[ $# -gt 0 ] && shift
folder=$(mktemp -d "${TMPDIR:-/tmp}/twk-loader-service-XXXXXX")
trap 'rm -rf "$folder"' EXIT INT TERM
cp "$here/loader-controller-3.php" "$folder/"
python3 "$here/make_loader_archive.py" "$folder/loaders.tar.gz" "$@"
echo "Loader download service on http://$where/ (folder $folder; write a mode into $folder/mode)"
php -S "$where" -d display_errors=0 -t "$folder"
