#!/usr/bin/env bash
# Installs what the Windows build and its tests under Wine need, when missing: the
# MinGW-w64 C++ compiler with POSIX threads (the win32 thread variant has no std::mutex),
# GoogleTest's sources for the cross-built tests, Wine (64-bit programs only), NSIS,
# icoutils and ImageMagick for the desktop tool's icon, and a display for the native
# dialog's tests with a screenshot tool (Xvfb, ImageMagick).
set -euo pipefail

packages=(
  cmake ninja-build
  g++-mingw-w64-x86-64-posix
  googletest nlohmann-json3-dev
  wine wine64
  nsis
  icoutils
  xvfb imagemagick
  groff-base
)

"$(dirname "$0")/install-missing.sh" "${packages[@]}"
