#!/usr/bin/env bash
# Installs the Debian packages that building, testing and benchmarking need.
# Silent and quick when everything is already there.
set -euo pipefail

PACKAGES=(
  cmake g++ ninja-build pkg-config clang-format clang-tidy
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libgl-dev
  libsqlite3-dev sqlite3 libtiff-dev
  libgtest-dev libgmock-dev
  libdcmtk-dev dcmtk dicom3tools
  orthanc
  libzip-dev unzip libsane-dev sane-utils
  fonts-dejavu-core
  libopenjp2-7-dev
  qt6-translations-l10n xvfb x11-utils
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then SUDO="sudo"; else
    echo "Missing packages: ${missing[*]}" >&2
    echo "Run this script as root (or install them) and try again." >&2
    exit 1
  fi
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
