#!/usr/bin/env bash
# Installs what the Windows build and its tests under Wine need, when missing: the
# MinGW-w64 C++ compiler with POSIX threads (the win32 thread variant has no std::mutex),
# GoogleTest's sources for the cross-built tests, Wine (64-bit programs only), NSIS, and
# a display for the native dialog's tests with a screenshot tool (Xvfb, ImageMagick).
set -euo pipefail

packages=(
  cmake ninja-build
  g++-mingw-w64-x86-64-posix
  googletest nlohmann-json3-dev
  wine wine64
  nsis
  xvfb imagemagick
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
