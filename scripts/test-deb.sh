#!/usr/bin/env bash
# scripts/test-deb.sh DEB [ROOT_DIR]: installs the package into a clean Debian 12 root
# (debootstrap --variant=minbase bookworm, from the mirrors of this machine's apt
# sources), with its dependencies through apt-get, and there (chroot) runs each
# program's --version, k410-init --list-ports, a run against k410-sim and `man -w` of
# each page; then purges it and the dependencies it brought, and checks that none of its
# files and none of those packages is left. The root is made once in ROOT_DIR (default
# build/debian-root, about 30 s) and kept as a tarball; each run unpacks it anew.
# Needs root (through sudo when not root): debootstrap, mount and chroot.
set -euo pipefail
if [ "$(id -u)" -ne 0 ]; then
  exec sudo -E "$0" "$@"
fi
root=$(cd "$(dirname "$0")/.." && pwd)
deb=$(realpath "$1")
dir=$(realpath -m "${2:-$root/build/debian-root}")
suite=bookworm
fail() { echo "test-deb: $*" >&2; exit 1; }

"$root/scripts/install-missing.sh" debootstrap
pkgname=$(dpkg-deb -f "$deb" Package)
version=$(dpkg-deb -f "$deb" Version)

# The suite's mirrors as this machine's apt knows them (its sources.list or .sources),
# and apt's proxy, if it has one, for debootstrap.
mirrors() {
  apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' 'Created-By: Packages' 2>/dev/null |
    awk -v s="$suite" '$3 == "main" && ($2 == s || index($2, s "-") == 1) && !seen[$1 " " $2]++ { print $1, $2 }'
}
proxy=$(apt-config dump Acquire::http::Proxy 2>/dev/null | sed -n 's/^Acquire::http::Proxy "\(.*\)";$/\1/p')
[ -z "$proxy" ] || export http_proxy=$proxy

tarball=$dir/$suite-minbase.tar
if [ ! -f "$tarball" ]; then
  main=$(mirrors | awk -v s="$suite" '$2 == s { print $1; exit }')
  [ -n "$main" ] || fail "this machine's apt sources name no mirror of $suite main"
  echo "test-deb: making a clean $suite root from $main (once; kept as $tarball)" >&2
  rm -rf "$dir/make"
  mkdir -p "$dir"
  debootstrap --variant=minbase "$suite" "$dir/make" "$main" >"$dir/debootstrap.log" 2>&1 ||
    { tail -n 20 "$dir/debootstrap.log" >&2; fail "debootstrap failed; its log is $dir/debootstrap.log"; }
  mirrors | while read -r uri release; do echo "deb $uri $release main"; done >"$dir/make/etc/apt/sources.list"
  # man-db for `man -w`: a tool of the test, not a dependency of the package.
  cp /etc/resolv.conf "$dir/make/etc/resolv.conf"
  chroot "$dir/make" env DEBIAN_FRONTEND=noninteractive sh -c \
    'apt-get update -qq && apt-get install -y -qq --no-install-recommends man-db && apt-get clean' \
    >>"$dir/debootstrap.log" 2>&1 || fail "the new root could not install man-db; the log is $dir/debootstrap.log"
  tar -C "$dir/make" -cf "$tarball.new" .
  mv "$tarball.new" "$tarball"
  rm -rf "$dir/make"
fi

run=$dir/run
# Unmounts what a run (this one, or one that was killed) mounted in the root, and removes
# the root only when nothing of the machine is mounted in it any more.
cleanup() {
  local m
  for m in dev/pts proc; do
    if mountpoint -q "$run/$m"; then umount "$run/$m" 2>/dev/null || umount -l "$run/$m" || true; fi
  done
  if mountpoint -q "$run/dev/pts" || mountpoint -q "$run/proc"; then
    echo "test-deb: $run/proc or $run/dev/pts is still mounted; $run is left" >&2
    return 1
  fi
  rm -rf "$run"
}
cleanup
trap cleanup EXIT
mkdir -p "$run"
tar -C "$run" -xf "$tarball"
cp /etc/resolv.conf "$run/etc/resolv.conf"
mount -t proc proc "$run/proc"
# The machine's pseudo-terminals, for the simulator (an instance of the root's own would
# number its terminals as the machine's do, and k410-init would take the machine's
# /dev/pts/N open elsewhere for a program holding the simulator's).
mount --bind /dev/pts "$run/dev/pts"
cp "$deb" "$run/tmp/"
in_root() { chroot "$run" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"; }

in_root apt-get update -qq || fail "apt-get update failed in the root"
packages_before=$(in_root dpkg-query -W -f='${Package}\n' | sort)
files=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./|/|; s|/$||' | grep -v '^/\?$')
before=$(while read -r f; do [ -e "$run$f" ] && echo "$f"; done <<<"$files" || true)

echo "test-deb: installing $(basename "$deb") into a clean $suite root" >&2
in_root apt-get install -y -qq --no-install-recommends "/tmp/$(basename "$deb")" >"$dir/install.log" 2>&1 ||
  { cat "$dir/install.log" >&2; fail "apt-get install failed in the root"; }
brought=$(comm -13 <(echo "$packages_before") <(in_root dpkg-query -W -f='${Package}\n' | sort) | grep -vx "$pkgname" | wc -l)
echo "  installed with $brought packages it depends on" >&2

for program in k410-init k410-monitor k410-sim MolvexSettingsUpdate k410-monitor-gui; do
  out=$(in_root sh -c "command -v $program && $program --version" 2>&1) || fail "$program --version failed in the root: $out"
  path=$(head -n 1 <<<"$out") out=$(tail -n +2 <<<"$out")
  [ "$path" = "/usr/bin/$program" ] || fail "$program is $path, not /usr/bin/$program"
  case "$out" in "$program $version") ;; *) fail "$program --version says '$out', not '$program $version'";; esac
  echo "  $program --version: $out" >&2
done

# A run against the simulator, inside the root: the programs and all they load are the
# package's and its dependencies'.
out=$(in_root bash -c '
  set -u
  export MOLVEX_PORTS=/tmp/ports XDG_DATA_HOME=/tmp/data XDG_STATE_HOME=/tmp/state XDG_CONFIG_HOME=/tmp/config
  mkdir -p "$MOLVEX_PORTS"
  k410-sim --com 7 --ee /tmp/unit.ee >/tmp/sim.log 2>&1 &
  sim=$!
  for i in $(seq 100); do [ -e "$MOLVEX_PORTS/COM7" ] && break; sleep 0.1; done
  k410-init --list-ports
  k410-init --port 7 --serial SN-000777 --database none
  status=$?
  kill $sim; wait $sim
  echo "status $status"
  ' 2>&1) || fail "the run against k410-sim failed in the root: $out"
grep -q '^COM7 ' <<<"$out" || fail "k410-init --list-ports shows no COM7 in the root: $out"
grep -q '^K410 Ssuccessfully initialized\.$' <<<"$out" && grep -q '^status 0$' <<<"$out" ||
  fail "k410-init against k410-sim did not succeed in the root: $out"
echo "  k410-init --list-ports, then a run against k410-sim: succeeded" >&2

for page in k410-init.1 k410-monitor.1 k410-monitor-gui.1 k410-sim.1 MolvexSettingsUpdate.1 molvex-settings-update.5; do
  found=$(in_root man -w "${page##*.}" "${page%.*}") || fail "man -w finds no page ${page%.*}(${page##*.}) in the root"
  echo "  man -w ${page##*.} ${page%.*}: $found" >&2
done
for program in k410-init k410-monitor k410-sim; do
  [ -f "$run/usr/share/bash-completion/completions/$program" ] || fail "no bash completion for $program"
done

echo "test-deb: purging $pkgname and what it brought" >&2
in_root apt-get purge -y -qq "$pkgname" >/dev/null 2>&1 || fail "apt-get purge failed in the root"
in_root apt-get autoremove --purge -y -qq >/dev/null 2>&1 || fail "apt-get autoremove failed in the root"
in_root dpkg-query -W -f='${Status}' "$pkgname" 2>/dev/null | grep -q 'installed' && fail "$pkgname is still installed"
left=$(while read -r f; do
  [ -e "$run$f" ] && ! grep -qxF -- "$f" <<<"$before" && echo "$f"
done <<<"$files" || true)
[ -z "$left" ] || fail "left after the purge: $left"
packages_left=$(comm -13 <(echo "$packages_before") <(in_root dpkg-query -W -f='${Package}\n' | sort))
[ -z "$packages_left" ] || fail "packages left after the purge: $packages_left"
echo "test-deb: installed, ran, read and purged $pkgname $version in a clean $suite root; nothing of it is left" >&2
