#!/usr/bin/env bash
# scripts/build.sh BUILD_DIR [cmake options...]: configures and builds. A folder already
# configured is configured again only when options are given, with those options.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1
shift
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S "$root" -B "$dir" -G Ninja -DMOLVEX_WERROR=ON "$@" >/dev/null
elif [ $# -gt 0 ]; then
  cmake -S "$root" -B "$dir" "$@" >/dev/null
fi
cmake --build "$dir" --parallel "${MOLVEX_BUILD_JOBS:-$(nproc)}"
