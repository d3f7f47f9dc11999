#!/usr/bin/env bash
# Installs what is needed, builds, packages the sample PHP application into an installation
# executable and opens the driver's wizard on it. Without a display the driver runs under Xvfb:
# the script saves a screenshot of the wizard's first page, cancels the wizard (the exit
# question is answered through the dialog seam) and checks that the driver ended as it should.
set -euo pipefail
cd "$(dirname "$0")/.."
# BUILD_DIR names the build folder (default build).
build=${BUILD_DIR:-build}
bash scripts/deps.sh
bash scripts/build.sh "$build"
python3 tests/fixtures/make_sample.py "$build/sample-installer" --build-dir "$build"
run=("$build/bin/driver" "$PWD/$build/sample-installer" 1 0)
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  shot="$PWD/$build/sample-first-page.png"
  dialogs="$PWD/$build/sample-dialogs.jsonl"
  echo "No display found: running the driver under Xvfb; it is cancelled once its first page is up."
  rm -f "$shot" "$dialogs"
  set +e
  INSTALLER_DIALOG_LOG="$dialogs" INSTALLER_DIALOG_ANSWERS=yes \
    xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
      shot=$1; shift
      "$@" & pid=$!
      # Every wait is bounded: nothing here waits for input that cannot come.
      for _ in $(seq 1 150); do
        xdotool search --name "^Installation - " >/dev/null 2>&1 && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.2
      done
      sleep 1
      import -window root "$shot" || echo "Could not save a screenshot."
      # Escape is Cancel; pressed again until the driver has gone, in case a key came too early.
      for _ in $(seq 1 60); do
        kill -0 "$pid" 2>/dev/null || break
        xdotool search --name "^Installation - " windowfocus key Escape >/dev/null 2>&1
        sleep 0.5
      done
      if kill -0 "$pid" 2>/dev/null; then
        echo "The driver did not end after Cancel; stopping it."
        kill "$pid"
      fi
      wait "$pid"
    ' _ "$shot" "${run[@]}"
  rc=$?
  set -e
  [ -f "$shot" ] && echo "Screenshot of the first page: $shot"
  [ -f "$dialogs" ] && echo "Boxes the driver showed (and their answers): $dialogs"
else
  set +e; "${run[@]}"; rc=$?; set -e
fi
# The driver ends every run with exit code -1 (255).
[ "$rc" -eq 255 ] && echo "Driver finished." || { echo "Driver ended with $rc"; exit 1; }
