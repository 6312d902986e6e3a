#!/usr/bin/env bash
# Builds the Debian package qop_VERSION_ARCH.deb into OUTDIR (default: the current directory):
#     packaging/deb.sh [OUTDIR]
# A Release build in BUILD (default: build-deb in the source tree, made without tests; an existing
# build is reused as it is configured, only its prefix set to /usr) is installed under /usr into a
# staging directory, to which the package's own files are added: the manual page
# compressed, debian/copyright and debian/changelog under /usr/share/doc/qop, and the control file.
# Needs what the build needs, and dpkg-deb; dpkg-shlibdeps (dpkg-dev) only for a qop that is not
# linked statically.
set -euo pipefail
umask 022
src=$(cd "$(dirname "$0")/.." && pwd)
out=$(mkdir -p "${1:-.}" && cd "${1:-.}" && pwd)
build=${BUILD:-$src/build-deb}

options=(-DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr)
if [ ! -f "$build/CMakeCache.txt" ]; then
    options+=(-DQOP_TESTS=OFF)
    if command -v ninja >/dev/null; then options+=(-G Ninja); fi
fi
cmake -S "$src" -B "$build" "${options[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)" --target qop manpage completion

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
logged=$(sed -n '1s/^qop (\([^)]*\)).*/\1/p' "$src/debian/changelog")
if [ "$logged" != "$version" ]; then
    echo "deb.sh: debian/changelog begins with version '$logged', the build is $version: add its entry" >&2
    exit 1
fi
arch=$(dpkg --print-architecture)
# Files in the package bear the date of the last changelog entry, so that a rebuild gives the same bytes.
SOURCE_DATE_EPOCH=$(date -d "$(sed -n 's/^ -- .*>  //p' "$src/debian/changelog" | head -n 1)" +%s)
export SOURCE_DATE_EPOCH

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
root=$stage/root
DESTDIR=$root cmake --install "$build" --strip >/dev/null
# As Debian's own packages are stripped: the compiler's notes are of no use to anyone running qop.
strip --remove-section=.comment --remove-section=.note "$root/usr/bin/qop"
gzip -9n "$root/usr/share/man/man1/qop.1"
doc=$root/usr/share/doc/qop
install -d "$doc"
install -m 644 "$src/debian/copyright" "$doc/copyright"
install -D -m 644 "$src/packaging/lintian-overrides" "$root/usr/share/lintian/overrides/qop"
# The package is native, made by the project itself: its changelog is the project's.
gzip -9n <"$src/debian/changelog" >"$doc/changelog.gz"
chmod 644 "$doc/changelog.gz"

# A static qop needs nothing from the system but the C library's character-set converters (for code
# pages other than UTF-8 and Latin-1), which are loaded into it and must come from the C library it was
# built with: the same version, upgraded only by point releases. Built-Using names the sources of the
# libraries it holds.
fields=
if readelf -d "$root/usr/bin/qop" | grep -q '(NEEDED)'; then
    command -v dpkg-shlibdeps >/dev/null || { echo "deb.sh: a qop linked dynamically needs dpkg-dev" >&2; exit 1; }
    mkdir "$stage/debian"
    printf 'Source: qop\n\nPackage: qop\nArchitecture: any\n' >"$stage/debian/control"
    depends=$(cd "$stage" && dpkg-shlibdeps -O root/usr/bin/qop 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
    rm -r "$stage/debian"
else
    glibc=$(getconf GNU_LIBC_VERSION | cut -d' ' -f2)
    depends="libc6 (>= $glibc), libc6 (<< ${glibc%.*}.$((${glibc##*.} + 1)))"
    cache() { sed -n "s/^$1:FILEPATH=//p" "$build/CMakeCache.txt"; }
    compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
    archives=("$(cache QOP_NCURSESW_STATIC)" "$(cache QOP_TINFO_STATIC)" "$(cache QOP_UTF8PROC_STATIC)"
              "$("$compiler" -print-file-name=libc.a)" "$("$compiler" -print-file-name=libstdc++.a)")
    sources=$(for a in "${archives[@]}"; do dpkg -S "$(realpath "$a")" 2>/dev/null | cut -d: -f1; done |
              sort -u | xargs -r dpkg-query -W -f='${source:Package} (= ${source:Version})\n' | sort -u |
              paste -sd, | sed 's/,/, /g')
    if [ -n "$sources" ]; then fields="Built-Using: $sources"$'\n'; fi
fi

install -d "$root/DEBIAN"
(cd "$root" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"
cat >"$root/DEBIAN/control" <<CONTROL
Package: qop
Version: $version
Architecture: $arch
Maintainer: qop developers <qop@qop-tools.github.io>
Installed-Size: $(du -sk --exclude=DEBIAN "$root" | cut -f1)
Depends: $depends
${fields}Suggests: bash-completion
Section: utils
Priority: optional
Homepage: https://github.com/qop-tools/qop
Description: go to a directory named only in part
 qop keeps a list of your directories, built by scanning the disk and kept
 fresh by the shell, matches what you type against it with wildcards and
 leading path components, and enters the one match or lets you choose
 among several, in a list or in a tree of all directories.
 .
 Shell functions for bash, zsh and fish (qop --init SHELL) and completion
 of directory names and options in all three.
CONTROL
chmod 644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"
deb=$out/qop_${version}_${arch}.deb
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "$deb"
