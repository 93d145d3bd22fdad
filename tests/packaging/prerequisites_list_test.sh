#!/usr/bin/env bash
# The prerequisites script names every Debian package that CMake's configure
# looked for in this build tree, and no CMake file looks for a library or a
# program past the lookups that name their package.
set -euo pipefail
script=$1 looked_for=$2 source=$3
fail() { echo "FAIL: $*" >&2; exit 1; }

listed=$("$script" --list)
[ -s "$looked_for" ] || fail "configure recorded no packages in $looked_for"
while read -r package; do
  grep -qx -- "$package" <<<"$listed" || fail "$package is looked for by configure but not listed in $script"
done <"$looked_for"

# Outside a git checkout (a release's sources) there is no list of the
# tree's own CMake files apart from build trees; the check needs one.
if cmake_files=$(git -C "$source" ls-files -- 'CMakeLists.txt' '*/CMakeLists.txt' '*.cmake' 2>/dev/null); then
  bare=$(grep -v '^cmake/prerequisites.cmake$' <<<"$cmake_files" |
    (cd "$source" && xargs -r grep -nE '^\s*find_(package|program|library)\(') || true)
  [ -z "$bare" ] || fail "a lookup that names no Debian package (use cmake/prerequisites.cmake): $bare"
fi

# The report of this machine, which may lack what only fuzzing or CI needs:
# it lists what is missing and installs nothing.
status=0
report=$("$script" --check) || status=$?
[ "$status" -le 1 ] || fail "--check ended with status $status: $report"
echo "$(wc -l <"$looked_for") packages looked for by configure, all listed. $report"
