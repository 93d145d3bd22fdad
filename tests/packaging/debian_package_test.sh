#!/usr/bin/env bash
# Builds the Debian package of the build tree and looks into it: the two
# programs and their manual pages under /usr, the project's version, the
# shared libraries the programs are linked with as its dependencies, a
# changelog whose latest entry is this version, and no error from lintian.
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
for file in ./usr/share/doc/krz/copyright ./usr/share/doc/krz/changelog.gz; do
  grep -qx -- "$file" <<<"$contents" || fail "$file is not in the package"
done

dpkg-deb --fsys-tarfile "$package" | tar -xO ./usr/share/doc/krz/changelog.gz | gzip -d >"$out/changelog"
latest=$(dpkg-parsechangelog -l "$out/changelog" -S Version) || fail "the changelog does not parse"
[ "$latest" = "$version" ] || fail "the changelog's latest entry is $latest, not $version"

# Errors fail the test; warnings, which newer lintians add, are shown.
status=0
lintian "$package" >"$out/lintian.log" 2>"$out/lintian.err" || status=$?
[ "$status" -le 1 ] || fail "lintian could not judge the package: $(cat "$out/lintian.err")"
grep -q '^E:' "$out/lintian.log" && fail "lintian: $(grep '^E:' "$out/lintian.log")"
echo "$(basename "$package"): Depends: $depends; lintian: $(grep -c '^W:' "$out/lintian.log" || true) warnings"
cat "$out/lintian.log"
