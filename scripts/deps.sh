#!/usr/bin/env bash
# Installs the Debian packages that are missing. Usage: deps.sh run|test
set -euo pipefail

# Secure connections: Qt's TLS backend plugin (in libqt6network6, with
# qt6-base-dev) loads OpenSSL's libssl3; the program verifies peers with
# OpenSSL itself (libssl-dev) against ca-certificates.
# The desktop keyring: libsecret (Secret Service client) to build; the tests run
# GNOME Keyring on a private session bus and look at its items with secret-tool
# (and lock it with gdbus).
# The Debian package: dpkg-shlibdeps (dpkg-dev) reads its dependencies from the
# binaries; the tests validate the installed desktop entry and metainfo, and a
# window manager (openbox) takes the minimise of a program without a tray;
# lintian checks the package.
# The new-mail sound: the tests play the sound theme's event (sound-theme-freedesktop)
# through libcanberra (libcanberra0) on ALSA's null device.
# The display tests ask the X server which windows a program shows (libxcb1-dev).
# A screen reader's view: at-spi2-core's bus on a private session bus, read with
# python3-pyatspi.
run_packages=(build-essential cmake ninja-build qt6-base-dev libgl-dev fonts-liberation2 fonts-dejavu-core xdg-utils
              libqt6network6 libssl3 libssl-dev ca-certificates libsecret-1-dev pkg-config dpkg-dev)
test_packages=(libgtest-dev libgmock-dev clang libclang-rt-14-dev ccache
               xvfb xdotool x11-utils imagemagick trayer dbus dovecot-pop3d dovecot-imapd
               openssl gnome-keyring libsecret-tools libglib2.0-bin desktop-file-utils appstream
               openbox libcanberra0 sound-theme-freedesktop lintian at-spi2-core python3-pyatspi
               libxcb1-dev)

wanted=("${run_packages[@]}")
if [[ "${1:-run}" == test ]]; then wanted+=("${test_packages[@]}"); fi

missing=()
for pkg in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
