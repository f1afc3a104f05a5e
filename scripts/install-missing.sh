#!/usr/bin/env bash
# scripts/install-missing.sh PACKAGE...: installs the Debian packages among these that
# are not installed yet (through sudo when not root). When another package manager is at
# work (unattended-upgrades on a freshly booted machine, another apt-get), it says so and
# waits for it, up to MOLVEX_APT_LOCK_WAIT seconds (default 1200).
set -euo pipefail

missing=()
for p in "$@"; do
  # "triggers-pending" and "triggers-awaited" are installed packages whose triggers
  # (man-db's index, ldconfig) another dpkg run has still to process.
  case "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)" in
    "install ok installed" | "install ok triggers-pending" | "install ok triggers-awaited" | \
    "hold ok installed" | "hold ok triggers-pending" | "hold ok triggers-awaited") ;;
    *) missing+=("$p") ;;
  esac
done
[ ${#missing[@]} -gt 0 ] || exit 0
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
wait_s=${MOLVEX_APT_LOCK_WAIT:-1200}

# The process holding one of apt's and dpkg's locks, as "pid (name)", from /proc/locks
# (dpkg and apt take fcntl locks on these files); nothing when none is held.
lock_holder() {
  local f dev ino pid
  for f in /var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock /var/cache/apt/archives/lock; do
    [ -e "$f" ] || continue
    dev=$(stat -c '%D' "$f") ino=$(stat -c '%i' "$f")
    # /proc/locks gives the device as major:minor in hexadecimal.
    dev=$(printf '%02x:%02x' $(((0x$dev >> 8) & 0xfff)) $(((0x$dev & 0xff) | ((0x$dev >> 12) & 0xfff00))))
    # A waiter's line has "->" second; only the holder's counts.
    pid=$(awk -v id="$dev:$ino" '$2 != "->" && $6 == id { print $5; exit }' /proc/locks 2>/dev/null || true)
    if [ -n "$pid" ]; then
      echo "$pid ($(cat "/proc/$pid/comm" 2>/dev/null || echo "gone"), on $f)"
      return
    fi
  done
}

echo "Installing: ${missing[*]}" >&2
holder=$(lock_holder)
if [ -n "$holder" ]; then
  echo "install-missing: another package manager is at work, process $holder;" \
    "waiting for it to finish (up to $wait_s s)" >&2
fi
export DEBIAN_FRONTEND=noninteractive
apt_get() {
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout="$wait_s" "$@"
}
apt_get update -qq
apt_get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
