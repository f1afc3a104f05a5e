#!/usr/bin/env bash
# The whole test suite, stopping at the first failure: a plain build, then the
# real-driver round in a VM, then the Debian package (built, installed into a clean
# Debian 12 root, tried there and purged), then address+undefined sanitizers, then
# the thread sanitizer over everything below the desktop tool, then the Windows build
# and the native dialog under Wine, then a short fuzzing round.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/ensure-deps.sh

# A PostgreSQL server of the suite's own for the station database tests, on a Unix
# socket in a temporary folder, stopped and removed however the script ends.
pg=$(mktemp -d)
trap 'scripts/throwaway-postgres.sh stop "$pg" || true; rm -rf "$pg"' EXIT
trap 'exit 130' INT TERM HUP
scripts/throwaway-postgres.sh start "$pg"
export MOLVEX_TEST_PG_DIR=$pg MOLVEX_TEST_PG_SOCKET=$pg/socket
export MOLVEX_TEST_PG_CTL=$root/scripts/throwaway-postgres.sh

run() {
  local dir=$1
  shift
  echo "== $dir" >&2
  scripts/build.sh "$dir" "$@"
  ctest --test-dir "$dir" --output-on-failure --parallel "$(nproc)" --timeout 600
}

run build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo
# The real-driver round: the plain build's programs in a small VM under QEMU, through the
# kernel's ftdi_sio and 8250 drivers, adapters pulled and plugged back.
echo "== real serial drivers (VM)" >&2
scripts/test-real-serial.sh build/test
# The Debian package, built by dpkg-buildpackage with warnings as errors: lintian without
# an error, warning or info tag, then installed into a clean Debian 12 root with its
# dependencies, its programs, a run against the simulator and its pages tried there, and
# purged.
echo "== Debian package" >&2
deb=$(MOLVEX_WERROR=ON scripts/package-deb.sh build/deb | tail -n 1)
scripts/test-deb.sh "$deb" build/debian-root
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run build/asan -DCMAKE_BUILD_TYPE=Debug -DMOLVEX_SANITIZE=address,undefined -DMOLVEX_BUILD_BENCH=OFF
TSAN_OPTIONS=halt_on_error=1 \
  run build/tsan -DCMAKE_BUILD_TYPE=Debug -DMOLVEX_SANITIZE=thread -DMOLVEX_BUILD_DESKTOP=OFF -DMOLVEX_BUILD_BENCH=OFF
# The Windows programs and the tests that need no pseudo-terminal, under Wine, against
# the plain build's simulator and compared with its programs.
echo "== build-windows (under Wine)" >&2
scripts/test-windows.sh build/test
# The native desktop dialog under Wine on Xvfb, and the installer.
scripts/test-windows-dialog.sh build/test
# A short bounded fuzzing round over every target (scripts/fuzz.sh SECONDS for a longer one).
scripts/fuzz.sh 15
