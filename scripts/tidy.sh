#!/usr/bin/env bash
# scripts/tidy.sh [BUILD_DIR [FILE...]]: clang-tidy with the tree's .clang-tidy over the
# sources the build compiles (its compile_commands.json; build/check by default), or over
# FILE... only. Exits 1 on any warning.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build/check}
shift || true
if [ ! -f "$dir/compile_commands.json" ]; then
  echo "tidy: no $dir/compile_commands.json: build it first (scripts/build.sh $dir)" >&2
  exit 2
fi
if [ $# -eq 0 ]; then
  # The tree's own sources; Qt's generated files are not ours.
  set -- "^$root/(serial|instrument|app|util|sim|tests|bench)/"
fi
# GCC's warning options that clang does not know are not clang-tidy's business.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
run-clang-tidy -p "$dir" -j "${MOLVEX_BUILD_JOBS:-$(nproc)}" -quiet \
  -extra-arg=-Wno-unknown-warning-option "$@" > "$log" 2>&1 || true
if grep -E 'warning:|error:' "$log" | grep -v 'warnings generated' >&2; then
  exit 1
fi
echo "tidy: clean" >&2
