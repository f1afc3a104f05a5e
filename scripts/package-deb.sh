#!/usr/bin/env bash
# scripts/package-deb.sh [DIR]: builds the Debian package from debian/ as Debian builds
# one (dpkg-buildpackage -b: debhelper's CMake support, dpkg-buildflags' hardening,
# dh_shlibdeps for Depends), in DIR (default build/deb): the tree is copied to DIR/src,
# built there (again only what changed since the last time) and the package lands in
# DIR. MOLVEX_WERROR=ON makes a compiler warning fail the build. lintian must report no
# error, warning or info tag. Prints the package's path last.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
dir=${1:-build/deb}
name=molvex-settings-update

scripts/ensure-deps.sh
scripts/install-missing.sh dpkg-dev debhelper lintian

version=$(sed -n 's/^project([^ ]* VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
changelog_version=$(dpkg-parsechangelog -l debian/changelog -S Version)
if [ "$version" != "$changelog_version" ]; then
  echo "package-deb: debian/changelog starts with $changelog_version, the project is $version:" \
    "add an entry for $version" >&2
  exit 1
fi

# The source as the work tree holds it (changes not yet committed included), copied
# with its times so that the build in DIR/src redoes only what changed.
mkdir -p "$dir/src"
src=$(cd "$dir/src" && pwd)
list=$(mktemp)
trap 'rm -f "$list"' EXIT
if git rev-parse --git-dir >/dev/null 2>&1; then
  git ls-files -z --cached --others --exclude-standard | while IFS= read -r -d '' f; do
    [ -e "$f" ] && printf '%s\0' "$f"
  done >"$list"
else
  find . -path ./build -prune -o -path './build*' -prune -o -type f -printf '%P\0' >"$list"
fi
xargs -0 cp -p -u --parents -t "$src" <"$list"
# Whatever else is in the copy but its CMake tree goes: files the tree no longer has, and
# what the last build left in debian/ (dh would take its stamps for this build's).
(cd "$src" && find . -path './obj-*' -prune -o \( -type f -o -type l \) -printf '%P\0') |
  sort -z | comm -z -23 - <(sort -z "$list") | (cd "$src" && xargs -0 -r rm -f --)
rm -rf "$src/debian/.debhelper" "$src/debian/$name" "$src/debian/tmp"
rm -f "$dir"/${name}_* "$dir"/${name}-dbgsym_*

echo "package-deb: dpkg-buildpackage -b in $src (MOLVEX_WERROR=${MOLVEX_WERROR:-OFF})" >&2
(cd "$src" && MOLVEX_WERROR=${MOLVEX_WERROR:-OFF} dpkg-buildpackage -b -us -uc -nc -j"$(nproc)") >"$dir/build.log" 2>&1 || {
  tail -n 40 "$dir/build.log" >&2
  echo "package-deb: dpkg-buildpackage failed; the whole output is in $dir/build.log" >&2
  exit 1
}
arch=$(dpkg --print-architecture)
deb=$(cd "$dir" && pwd)/${name}_${version}_${arch}.deb
changes=${deb%.deb}.changes
[ -f "$deb" ] || { echo "package-deb: dpkg-buildpackage made no $deb" >&2; exit 1; }

echo "package-deb: lintian $changes" >&2
lintian --fail-on error,warning,info --display-info --tag-display-limit 0 "$changes" >&2
echo "$deb"
