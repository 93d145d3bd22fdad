#!/usr/bin/env bash
# Builds the Debian package of the build tree and looks into it: the two
# programs and their manual pages under /usr, the project's version, and the
# shared libraries the programs are linked with as its dependencies.
set -euo pipefail
cpack=$1 build=$2 version=$3

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 ||
  fail "cpack: $(tail -5 "$out/cpack.log")"
package=$(ls "$out"/krz_*.deb)

[ "$(dpkg-deb -f "$package" Package)" = krz ] || fail "package name"
[ "$(dpkg-deb -f "$package" Version)" = "$version" ] || fail "version is not $version"
depends=$(dpkg-deb -f "$package" Depends)
for library in libc6 libstdc++6 libgcc-s1; do
  grep -q "$library" <<<"$depends" || fail "Depends lacks $library: $depends"
done
contents=$(dpkg-deb -c "$package" | awk '{ print $NF }')
for file in ./usr/bin/krz ./usr/bin/krzdata ./usr/share/man/man1/krz.1.gz ./usr/share/man/man1/krzdata.1.gz; do
  grep -qx -- "$file" <<<"$contents" || fail "$file is not in the package"
done
echo "$(basename "$package"): Depends: $depends"
