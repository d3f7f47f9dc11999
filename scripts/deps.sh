#!/usr/bin/env bash
# Installs what building, running and testing the driver need on Debian 12.
set -euo pipefail
pkgs=(
  build-essential cmake ninja-build pkg-config python3 clang
  libwxgtk3.2-dev libcurl4-openssl-dev zlib1g-dev libzzip-dev libtar-dev
  libgtest-dev xvfb xauth xdotool imagemagick openbox x11-utils pure-ftpd php-cli iproute2 openssl curl strace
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
# vsftpd for the test rig (tests/rig, rig::Vsftpd). Its Debian package conflicts with
# pure-ftpd's, so it is unpacked rather than installed, into a fixed folder where the rig finds
# it; its binary runs with the libraries already on the machine. Only done when missing.
vsftpd_dir=/opt/tw-vsftpd
if [ ! -x "$vsftpd_dir/usr/sbin/vsftpd" ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  download=$(mktemp -d)
  # apt fetches as its own user when that user may write the folder.
  if id _apt >/dev/null 2>&1; then $SUDO chown _apt "$download"; fi
  # Unpacked beside the final folder and moved into place, so a broken run leaves no half tree.
  # Without it the rig's vsftpd tests skip, so a failed fetch warns rather than ends the script.
  $SUDO rm -rf "$vsftpd_dir.part"
  if (cd "$download" && { apt-get download -qq vsftpd 2>/dev/null ||
      { $SUDO apt-get update -qq && apt-get download -qq vsftpd; }; }) &&
    $SUDO dpkg-deb -x "$download"/vsftpd_*.deb "$vsftpd_dir.part"; then
    $SUDO rm -rf "$vsftpd_dir"
    $SUDO mv "$vsftpd_dir.part" "$vsftpd_dir"
  else
    $SUDO rm -rf "$vsftpd_dir.part"
    echo "deps.sh: vsftpd could not be fetched; the rig's vsftpd tests will skip" >&2
  fi
  $SUDO rm -rf "$download"
fi
# Its PAM service (the rig's logins go through it); left alone when the machine has one.
if [ ! -f /etc/pam.d/vsftpd ] && [ -f "$vsftpd_dir/etc/pam.d/vsftpd" ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO install -m 0644 "$vsftpd_dir/etc/pam.d/vsftpd" /etc/pam.d/vsftpd
fi
