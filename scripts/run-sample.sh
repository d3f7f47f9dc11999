#!/usr/bin/env bash
# Installs what is needed, builds the driver and the manifest writer that packages the sample
# (not the test programs), packages the sample PHP application into an installation executable
# and opens the driver's wizard on it. Without a display the driver runs under Xvfb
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
  set +e; "${run[@]}"; rc=$?; set -e
fi
# The driver ends every run with exit code -1 (255).
[ "$rc" -eq 255 ] && echo "Driver finished." || { echo "Driver ended with $rc"; exit 1; }
