#!/usr/bin/env bash
# Installs what building, running and testing the driver need on Debian 12.
set -euo pipefail
pkgs=(
  build-essential cmake ninja-build pkg-config python3
  libwxgtk3.2-dev libcurl4-openssl-dev zlib1g-dev libzzip-dev libtar-dev
  libgtest-dev xvfb xauth xdotool imagemagick pure-ftpd php-cli iproute2 openssl curl
)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# The package's own pure-ftpd service is not wanted: the test rig starts its own servers. Only
# the service that this run's installation started is stopped (through its init script, which
# knows its process); servers that anyone else started are left alone.
if printf '%s\n' "${missing[@]}" | grep -qx pure-ftpd; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  if command -v systemctl >/dev/null 2>&1 && [ -d /run/systemd/system ]; then
    $SUDO systemctl disable --now pure-ftpd >/dev/null 2>&1 || true
  elif [ -x /etc/init.d/pure-ftpd ]; then
    $SUDO /etc/init.d/pure-ftpd stop >/dev/null 2>&1 || true
  fi
fi
