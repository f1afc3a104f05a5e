#!/usr/bin/env bash
# scripts/package-deb.sh [BUILD_DIR]: builds a Release tree (build/release, the demo's,
# by default; reused when it is there) and makes molvex-settings-update_<version>_<arch>.deb
# beside it: the programs in /usr/bin, the desktop entries and icons, the manual pages,
# README, copyright and changelog. Its dependencies come from dpkg-shlibdeps. lintian
# must report no error. Prints the package's path last.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
dir=${1:-build/release}
name=molvex-settings-update

scripts/ensure-deps.sh
scripts/install-missing.sh dpkg-dev lintian

if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMOLVEX_BUILD_TESTS=OFF >/dev/null
fi
if [ "$(cmake -L -N "$dir" 2>/dev/null | sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p')" != Release ]; then
  echo "package-deb: $dir is not a Release build tree" >&2
  exit 2
fi
echo "package-deb: building $dir" >&2
cmake --build "$dir" >&2

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$dir/CMakeCache.txt")
changelog_version=$(sed -n '1s/^[^ ]* (\([^)]*\)).*/\1/p' packaging/debian/changelog)
if [ "$version" != "$changelog_version" ]; then
  echo "package-deb: packaging/debian/changelog starts with $changelog_version, the project is $version:" \
    "add an entry for $version" >&2
  exit 1
fi
maintainer=$(sed -n '0,/^ -- /s/^ -- \(.*>\)  .*/\1/p' packaging/debian/changelog)
arch=$(dpkg --print-architecture)
deb=$root/$dir/${name}_${version}_${arch}.deb

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
pkg=$stage/pkg
DESTDIR=$pkg cmake --install "$dir" --prefix /usr >/dev/null
strip --strip-unneeded --remove-section=.comment --remove-section=.note "$pkg"/usr/bin/*
gzip -9n "$pkg"/usr/share/man/man*/*
doc=$pkg/usr/share/doc/$name
install -d -m 0755 "$doc"
install -m 0644 README.md packaging/debian/copyright "$doc/"
gzip -9nc packaging/debian/changelog > "$doc/changelog.gz"
chmod 0644 "$doc/changelog.gz"
# cmake --install keeps the build's umask; a package wants 0755 folders and 0644 files.
find "$pkg" -type d -exec chmod 0755 {} +
find "$pkg" -type f ! -path "*/usr/bin/*" -exec chmod 0644 {} +

# dpkg-shlibdeps reads the package's name from a debian/control of the folder it runs in.
mkdir -p "$stage/src/debian"
printf 'Source: %s\n\nPackage: %s\nArchitecture: any\n' "$name" "$name" > "$stage/src/debian/control"
depends=$(cd "$stage/src" && dpkg-shlibdeps -O "$pkg"/usr/bin/* 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
if [ -z "$depends" ]; then
  echo "package-deb: dpkg-shlibdeps found no dependencies" >&2
  exit 1
fi

install -d -m 0755 "$pkg/DEBIAN"
size=$(du -sk --exclude=DEBIAN "$pkg" | cut -f1)
sed -e "s|@VERSION@|$version|" -e "s|@ARCH@|$arch|" -e "s|@MAINTAINER@|$maintainer|" \
    -e "s|@SIZE@|$size|" -e "s|@DEPENDS@|$depends|" packaging/debian/control.in > "$pkg/DEBIAN/control"
(cd "$pkg" && find usr -type f -print0 | sort -z | xargs -0 md5sum) > "$pkg/DEBIAN/md5sums"
chmod 0644 "$pkg/DEBIAN/control" "$pkg/DEBIAN/md5sums"
rm -f "$deb"
dpkg-deb --root-owner-group -Zxz --build "$pkg" "$deb" >/dev/null

echo "package-deb: lintian $deb" >&2
lintian --fail-on error --tag-display-limit 0 "$deb" >&2
echo "$deb"
