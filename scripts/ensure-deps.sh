#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, when missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev
  nlohmann-json3-dev jq
  qt6-base-dev libgl-dev
  xvfb xauth imagemagick fonts-dejavu-core
  locales
  groff-base man-db
  unixodbc-dev unixodbc
  libsqliteodbc odbc-postgresql postgresql
  clang libclang-rt-14-dev
  # the console programs' completion test
  bash-completion
  # the layer check and the scripts' helpers; the layout and lint checks of scripts/check.sh
  python3 clang-format clang-tidy
)

"$(dirname "$0")/install-missing.sh" "${packages[@]}"

# The real-driver round (scripts/test-real-serial.sh): QEMU, a Debian kernel with its USB
# serial modules, a static busybox and cpio for the guest's initramfs.
"$(dirname "$0")/install-missing.sh" qemu-system-x86 linux-image-amd64 busybox-static cpio

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
# A locale with other month names and a decimal comma, for the date tests.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  $sudo localedef -i de_DE -f UTF-8 de_DE.UTF-8 || echo "warning: could not make the de_DE.UTF-8 locale" >&2
fi
