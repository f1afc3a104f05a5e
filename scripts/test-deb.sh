#!/usr/bin/env bash
# scripts/test-deb.sh DEB: installs the package on this machine (through sudo when not
# root), runs each installed program's --version and finds each manual page with
# `man -w`, purges it and checks that none of its files is left. The machine must not
# have the package installed already.
set -euo pipefail
deb=$(realpath "$1")
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
pkgname=$(dpkg-deb -f "$deb" Package)
version=$(dpkg-deb -f "$deb" Version)
fail() { echo "test-deb: $*" >&2; exit 1; }
if dpkg-query -W -f='${Status}' "$pkgname" 2>/dev/null | grep -q 'installed'; then
  fail "$pkgname is installed already; remove it first (apt-get purge $pkgname)"
fi
apt() { $sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 -y -qq "$@"; }

# What the package holds, and what of it is on the machine before (its folders, /usr/bin...).
files=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./|/|; s|/$||' | grep -v '^/\?$')
before=$(while read -r f; do [ -e "$f" ] && echo "$f"; done <<<"$files" || true)

echo "test-deb: installing $deb" >&2
apt install --no-install-recommends "$deb" >/dev/null
trap 'apt purge "$pkgname" >/dev/null 2>&1 || true' EXIT

for program in k410-init k410-monitor k410-sim MolvexSettingsUpdate k410-monitor-gui; do
  path=$(command -v "$program") || fail "$program is not on the PATH"
  [ "$path" = "/usr/bin/$program" ] || fail "$program is $path, not /usr/bin/$program"
  out=$("$program" --version) || fail "$program --version failed"
  case "$out" in *"$version"*) ;; *) fail "$program --version says '$out', not $version";; esac
  echo "  $program --version: $out" >&2
done

# dpkg leaves out what a path-exclude of /etc/dpkg/dpkg.cfg.d names (slim images drop
# /usr/share/man); the pages are then looked for in the package's own contents.
mandir=/usr/share/man
if grep -qs '^path-exclude=/usr/share/man' /etc/dpkg/dpkg.cfg.d/*; then
  echo "test-deb: this machine's dpkg excludes /usr/share/man; the pages are checked in the package itself" >&2
  mandir=$(mktemp -d)
  dpkg-deb -x "$deb" "$mandir"
  mandir=$mandir/usr/share/man
fi
for page in k410-init.1 k410-monitor.1 k410-monitor-gui.1 k410-sim.1 MolvexSettingsUpdate.1 molvex-settings-update.5; do
  found=$(man -M "$mandir" -w "${page##*.}" "${page%.*}") || fail "man -w finds no page ${page%.*}(${page##*.})"
  echo "  man -w ${page##*.} ${page%.*}: $found" >&2
done
man -M "$mandir" -P cat k410-init 2>/dev/null | grep -q 'k410-init - put a K410' || fail "man k410-init shows no page"
[ "$mandir" = /usr/share/man ] || rm -rf "${mandir%/usr/share/man}"

echo "test-deb: purging $pkgname" >&2
apt purge "$pkgname" >/dev/null
trap - EXIT
dpkg-query -W -f='${Status}' "$pkgname" 2>/dev/null | grep -q 'installed' && fail "$pkgname is still installed"
left=$(while read -r f; do
  [ -e "$f" ] && ! grep -qxF -- "$f" <<<"$before" && echo "$f"
done <<<"$files" || true)
[ -z "$left" ] || fail "left after the purge: $left"
echo "test-deb: installed, ran, read and purged $pkgname $version; nothing of it is left" >&2
