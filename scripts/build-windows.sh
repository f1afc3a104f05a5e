#!/usr/bin/env bash
# scripts/build-windows.sh: MolvexSettingsUpdate.exe, k410-init.exe and k410-monitor.exe for
# 64-bit Windows, cross-built with MinGW-w64 and linked statically, into build-windows/dist/
# with README-windows.txt and the manual pages as text, zipped as build-windows/k410-tools-<version>-windows-x64.zip and
# packed into the installer build-windows/MolvexSettingsUpdate-<version>-setup.exe (NSIS).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/ensure-windows-deps.sh
dir=build-windows
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DMOLVEX_WERROR=ON >/dev/null
fi
cmake --build "$dir" --parallel "$(nproc)" --target windows-dist
ls "$dir"/k410-tools-*-windows-x64.zip "$dir"/MolvexSettingsUpdate-*-setup.exe
