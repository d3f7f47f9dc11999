#!/usr/bin/env bash
# Installs what is needed, builds the driver and the manifest writer that packages the sample
# (not the test programs), packages the sample PHP application into an installation executable
# and opens the driver's wizard on it, with PHP's built-in server over BUILD/sample-site as the
# web server to type on the web-server page (its address is printed). Without a display the driver runs under Xvfb
# and the script walks a local install of the sample with the keyboard as a user would (the
# boxes are answered through the dialog seam), saves screenshots of the way, and checks that the
# application was installed whole and that the driver ended as it should.
set -euo pipefail
cd "$(dirname "$0")/.."
# BUILD_DIR names the build folder (default build).
build=${BUILD_DIR:-build}
bash scripts/deps.sh
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j"$(nproc)" --target driver make-manifest
python3 tests/fixtures/make_sample.py "$build/sample-installer" --build-dir "$build"
run=("$build/bin/driver" "$PWD/$build/sample-installer" 1 0)
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: running the driver under Xvfb and walking a local install of the sample with the keyboard."
  exec bash scripts/walk-sample.sh "$build"
else
  # The web server that the wizard's web-server page asks for: PHP's built-in server over the
  # folder to install into, as the walk without a display starts it; it stops with the wizard.
  site="$PWD/$build/sample-site"
  mkdir -p "$site"
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  php -d display_errors=0 -S "127.0.0.1:$port" -t "$site" >"$build/sample-php.log" 2>&1 &
  php_pid=$!
  trap 'kill "$php_pid" 2>/dev/null' EXIT
  for _ in $(seq 1 50); do
    php -r "exit(@fsockopen('127.0.0.1', $port) ? 0 : 1);" 2>/dev/null && break
    sleep 0.1
  done
  echo "A web server (php -S) serves $site at http://127.0.0.1:$port/ while the wizard runs."
  echo "In the wizard, choose this machine, install into the folder $site"
  echo "and type the web server's address http://127.0.0.1:$port/ on the web-server page."
  set +e; "${run[@]}"; rc=$?; set -e
  kill "$php_pid" 2>/dev/null || true
  wait "$php_pid" 2>/dev/null || true
  trap - EXIT
fi
# The driver ends every run with exit code -1 (255).
[ "$rc" -eq 255 ] && echo "Driver finished." || { echo "Driver ended with $rc"; exit 1; }
