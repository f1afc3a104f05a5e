#!/usr/bin/env bash
# scripts/check.sh [--tidy] [BUILD_DIR]: the contributor's quick check, without sudo, a
# package install, Wine or a VM. Builds the programs and tests in BUILD_DIR (build/check
# by default; a Debug build without the benchmarks), runs ctest there (the layer check
# among its tests), and checks the layout of the C++ files against .clang-format. The
# station database tests get a PostgreSQL server of their own when one is installed and
# skip that database otherwise. `--tidy` runs clang-tidy over the build's files too
# (scripts/tidy.sh; some minutes). The whole suite is scripts/test.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
tidy=0
if [ "${1:-}" = "--tidy" ]; then
  tidy=1
  shift
fi
dir=${1:-build/check}
jobs=${MOLVEX_BUILD_JOBS:-$(nproc)}
start=$SECONDS

echo "== layout (.clang-format)" >&2
if command -v clang-format >/dev/null; then
  git ls-files -z '*.cpp' '*.h' | xargs -0 -P "$jobs" -n 16 clang-format --dry-run --Werror
else
  echo "check: clang-format is not installed (scripts/ensure-deps.sh installs it): layout not checked" >&2
fi

echo "== build $dir" >&2
if [ -f "$dir/build.ninja" ]; then
  scripts/build.sh "$dir"
else
  scripts/build.sh "$dir" -DCMAKE_BUILD_TYPE=Debug -DMOLVEX_BUILD_BENCH=OFF
fi

pg=$(mktemp -d)
trap 'scripts/throwaway-postgres.sh stop "$pg" >/dev/null 2>&1 || true; rm -rf "$pg"' EXIT
trap 'exit 130' INT TERM HUP
if scripts/throwaway-postgres.sh start "$pg" 2>/dev/null; then
  export MOLVEX_TEST_PG_DIR=$pg MOLVEX_TEST_PG_SOCKET=$pg/socket
  export MOLVEX_TEST_PG_CTL=$root/scripts/throwaway-postgres.sh
else
  echo "check: no PostgreSQL server to start: its station database tests skip" >&2
fi

echo "== ctest $dir" >&2
ctest --test-dir "$dir" --output-on-failure --parallel "$jobs" --timeout 600

if [ "$tidy" -eq 1 ]; then
  echo "== clang-tidy" >&2
  scripts/tidy.sh "$dir"
fi
echo "check: passed in $((SECONDS - start)) s" >&2
