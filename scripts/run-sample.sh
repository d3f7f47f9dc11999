#!/usr/bin/env bash
# Installs what is needed, builds, packages the sample PHP application into an installation
# executable and starts the driver on it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh build
python3 tests/fixtures/make_sample.py build/sample-installer
run=(build/bin/driver "$PWD/build/sample-installer" 1 0)
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: running the driver under xvfb-run."
  set +e; xvfb-run -a "${run[@]}"; rc=$?; set -e
else
  set +e; "${run[@]}"; rc=$?; set -e
fi
# The driver ends every run with exit code -1 (255).
[ "$rc" -eq 255 ] && echo "Driver finished." || { echo "Driver ended with $rc"; exit 1; }
