#!/usr/bin/env bash
# Walks a local install of the sample package with the keyboard, as a user would, in the
# driver's wizard under an Xvfb display of its own (with openbox on it when installed): accept the licence, choose this machine,
# type the folder BUILD/sample-site, type the address of a php -S server that serves that
# folder (the wizard tests and probes it), Install, Finish, and Escape in the configuration tool
# that follows. The boxes are answered "yes" through the dialog seam (logged to
# BUILD/sample-dialogs.jsonl); screenshots of the way go to BUILD/sample-shots/. Ends 0 when
# the application arrived whole, its start page answers from the web server and the driver
# ended with 255. Every wait is bounded.
#   walk-sample.sh BUILD
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
python3 tests/fixtures/make_sample.py "$build/sample-installer" --build-dir "$build" >/dev/null
run=("$build/bin/driver" "$build/sample-installer" 1 0)
shots="$build/sample-shots"
dialogs="$build/sample-dialogs.jsonl"
site="$build/sample-site"
rm -rf "$shots" "$site" "$dialogs" "$build/sample-status"
mkdir -p "$shots" "$site"
# The local web server that serves the install folder, as the user's own would.
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
php -d display_errors=0 -S "127.0.0.1:$port" -t "$site" >"$build/sample-php.log" 2>&1 &
php_pid=$!
trap 'kill "$php_pid" 2>/dev/null' EXIT
set +e
# The boxes are answered "yes" through the dialog seam (and logged); the pages get real keys.
# Text cursors that do not blink, so a page at rest is a still picture (see settled below).
gtk_config="$build/sample-gtk-config"
mkdir -p "$gtk_config/gtk-3.0"
printf '[Settings]\ngtk-cursor-blink = false\n' >"$gtk_config/gtk-3.0/settings.ini"
XDG_CONFIG_HOME="$gtk_config" INSTALLER_DIALOG_LOG="$dialogs" INSTALLER_DIALOG_ANSWERS=yes \
  xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    shots=$1 site=$2 address=$3 status=$4; shift 4
    # A window manager, so the windows have the frames a desktop gives them.
    wm=
    if command -v openbox >/dev/null 2>&1; then
      openbox --sm-disable >/dev/null 2>&1 & wm=$!
      for _ in $(seq 1 50); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
        sleep 0.2
      done
    fi
    "$@" & pid=$!
    alive() { kill -0 "$pid" 2>/dev/null; }
    # Every wait is bounded: nothing here waits for input that cannot come.
    # window_up NAME TRIES: until a window whose title matches NAME is up (or the driver ended).
    window_up() {
      for _ in $(seq 1 "$2"); do
        xdotool search --name "$1" >/dev/null 2>&1 && return
        alive || return
        sleep 0.2
      done
    }
    window_up "^Installation - " 150
    # screen: a digest of what the display shows. settled BEFORE: waits (bounded) until the
    # display differs from BEFORE and then holds still for a moment, so a key is never pressed
    # on a page that is still being built, however busy the machine is. Text cursors do not
    # blink in this walk (GTK settings below), so a page at rest is a still picture.
    screen() { import -window root -depth 8 rgb:- 2>/dev/null | md5sum | cut -d" " -f1; }
    settled() {
      local last now still=0
      last=$(screen)
      for _ in $(seq 1 200); do
        sleep 0.2
        now=$(screen)
        if [ "$now" != "$1" ] && [ "$now" = "$last" ]; then
          still=$((still + 1))
          [ "$still" -ge 3 ] && return
        else
          still=0
        fi
        last=$now
        alive || return
      done
      echo "The screen did not settle after a step; going on."
    }
    settled none
    # key KEYS...: the keys to the wizard, then the page they lead to, at rest.
    key() {
      local before
      before=$(screen)
      xdotool search --name "^Installation - " windowfocus --sync key --delay 100 "$@" >/dev/null 2>&1
      settled "$before"
    }
    # type_into TEXT: the text of the field with the focus replaced by TEXT.
    type_into() {
      local before
      before=$(screen)
      xdotool search --name "^Installation - " windowfocus --sync key ctrl+a type --delay 20 "$1"
      settled "$before"
    }
    shot() { import -window root "$shots/$1.png" 2>/dev/null || echo "Could not save a screenshot."; }
    shot 1-intro
    key Return                 # intro: a new install
    key Up Return              # licence: "I accept the agreement"
    key Return                 # installation notes
    key Down Return            # installation type: this machine
    type_into "$site"
    shot 5-folder
    key Return                 # the folder; its check moves on by itself
    for _ in $(seq 1 100); do
      ls -d "$site"/guestbook/twk-work-dir-* >/dev/null 2>&1 && break
      sleep 0.2
    done
    settled none
    type_into "$address"
    shot 6-web-server
    key Return                 # the web server is tested and probed; the page moves on by itself
    for _ in $(seq 1 100); do
      grep -q "cmd=can-write" "$site/../sample-php.log" 2>/dev/null && break
      sleep 0.2
    done
    settled none
    shot 7-review
    key Return                 # Install
    # The progress page moves on to the done page by itself when the install is over.
    for _ in $(seq 1 150); do
      [ -f "$site/guestbook/index.php" ] && break
      sleep 0.2
    done
    settled none
    shot 9-done
    key Return                 # Finish
    # The configuration tool follows, over the installed files; Escape closes it once it has
    # read them.
    window_up " Configuration\$" 50
    settled none
    shot 10-configuration
    xdotool search --name " Configuration\$" windowfocus --sync key Escape >/dev/null 2>&1
    for _ in $(seq 1 50); do
      alive || break
      sleep 0.2
    done
    # Escape is Cancel; pressed until the driver has gone, in case the walk went astray.
    for _ in $(seq 1 60); do
      alive || break
      xdotool search --name "^Installation - " windowfocus key Escape >/dev/null 2>&1
      xdotool search --name " Configuration\$" windowfocus key Escape >/dev/null 2>&1
      sleep 0.5
    done
    if alive; then
      echo "The driver did not end; stopping it."
      kill "$pid"
    fi
    wait "$pid"
    echo $? >"$status"
    if [ -n "$wm" ]; then kill "$wm" 2>/dev/null; fi
  ' _ "$shots" "$site" "127.0.0.1:$port" "$build/sample-status" "${run[@]}"
# The driver's own exit code, not xvfb-run's: xvfb-run now and then fails to remove its
# temporary folder and then ends with an error of its own after a good run.
rc=$(cat "$build/sample-status" 2>/dev/null || echo none)
set -e
echo "Screenshots of the walk: $shots"
[ -f "$dialogs" ] && echo "Boxes the driver showed (and their answers): $dialogs"
if diff -r samples/app "$site/guestbook" >/dev/null 2>&1; then
  echo "The sample application was installed into $site/guestbook."
else
  echo "The sample application was not installed whole into $site/guestbook."
  exit 1
fi
if php -r "echo @file_get_contents(\"http://127.0.0.1:$port/guestbook/index.php\");" | grep -q "Sample Guestbook"; then
  echo "Its start page answers at http://127.0.0.1:$port/guestbook/index.php."
else
  echo "Its start page does not answer at http://127.0.0.1:$port/guestbook/index.php."
  exit 1
fi
# The run's log, in the folder above the driver's: the newest one there.
log=$(ls -t "$build"/*InstallerLog_*.txt 2>/dev/null | head -n 1)
[ -n "$log" ] && echo "The driver's run log: $log"
# The driver ends every run with exit code -1 (255).
[ "$rc" -eq 255 ] && echo "Driver finished." || { echo "Driver ended with $rc"; exit 1; }
