#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing.
# Usage: tools/deps.sh [--packaging] [extra-package ...]
#        tools/deps.sh --list build|runtime|packaging|recommended   (one group, a package a line)
set -euo pipefail

# To build and test: compiler, Qt, ICU and fontconfig headers, the offscreen platform and its
# fonts, libfaketime (the command-line tests set a child's clock with it), dbus (the notification
# tests start a session bus of their own), openssl (the HTTPS tests make their certificates),
# and for the matrix read over the accessibility bus the bus launcher, pyatspi, an X server
# (Qt's accessibility bridge needs a display) and xdotool (it gives that window the keyboard
# and types a key).
# xvfb and xdotool serve the tray test too (the app on an X server of its own).
build=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-svg-dev libgl-dev libicu-dev
       libfontconfig-dev qt6-qpa-plugins fonts-dejavu-core faketime dbus openssl at-spi2-core
       python3-pyatspi xvfb xdotool)
# What the built app needs beyond the libraries it links: the CA certificates behind every
# HTTPS query of the shop, Qt's own texts in German (qtbase_de), and Qt SQL's SQLite driver (a
# plugin, loaded at run time) behind the history. The .deb depends on this group too
# (packaging/CMakeLists.txt).
runtime=(ca-certificates qt6-translations-l10n libqt6sql6-sqlite)
# What the .deb recommends: Qt's Wayland plugin, so that the window is a native Wayland client
# in a Wayland session (without it, Qt falls back to X11 through XWayland).
recommended=(qt6-wayland)
# To build the .deb and check it (tools/package.sh, tools/check-package.sh): library
# dependencies, the binary's hardening (readelf), validators of the desktop entry, the metadata
# and the user unit (systemd's systemd-analyze), an X server for the window, a Wayland
# compositor and the recommended packages for the window as a Wayland client, and ImageMagick
# to read its screenshot.
packaging=(dpkg-dev binutils file desktop-file-utils appstream systemd xvfb x11-utils weston
           imagemagick "${recommended[@]}")

if [ "${1:-}" = --list ]; then
  case "${2:-}" in
    build) printf '%s\n' "${build[@]}" ;;
    runtime) printf '%s\n' "${runtime[@]}" ;;
    packaging) printf '%s\n' "${packaging[@]}" ;;
    recommended) printf '%s\n' "${recommended[@]}" ;;
    *) echo "usage: $0 --list build|runtime|packaging|recommended" >&2; exit 2 ;;
  esac
  exit 0
fi

packages=("${build[@]}" "${runtime[@]}")
if [ "${1:-}" = --packaging ]; then
  shift
  packages+=("${packaging[@]}")
fi
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

line="apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  as_root=(sudo)
else
  echo "Missing packages: ${missing[*]}" >&2
  echo "Install them as root, then run this command again:" >&2
  echo "  sudo sh -c '$line'" >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
