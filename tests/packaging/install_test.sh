#!/usr/bin/env bash
# Installs the build tree into a temporary prefix and runs what was
# installed: krz --version gives what the built krz gives, krzdata --help
# works, and both manual pages render without a warning and name every
# subcommand and option of krzdata's help.
set -euo pipefail
cmake=$1 build=$2 built_krz=$3 man_sources=$4

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$cmake" --install "$build" --prefix "$prefix" >/dev/null

[ "$("$prefix/bin/krz" --version)" = "$("$built_krz" --version)" ] ||
  fail "the installed krz --version differs from the built one"
"$prefix/bin/krzdata" --help | grep -q '^Subcommands:' || fail "krzdata --help"
[ "$("$prefix/bin/krzdata" --version)" = "krzdata $("$built_krz" --version | cut -d' ' -f2-)" ] ||
  fail "krzdata --version differs from krz --version"
# The exit statuses are the same table in the help and in each page.
"$prefix/bin/krzdata" --help | grep -q '^Exit status' || fail "krzdata --help has no exit statuses"

for page in krz krzdata; do
  file="$prefix/share/man/man1/$page.1.gz"
  [ -f "$file" ] || fail "$file is not installed"
  warnings=$(zcat "$file" | groff -man -ww -z 2>&1) || fail "groff rejects $page.1"
  [ -z "$warnings" ] || fail "groff warns on $page.1: $warnings"
  text=$(MANWIDTH=80 man --warnings -l "$file" 2>&1) || fail "man -l $page.1"
  grep -q "^NAME" <<<"$text" || fail "$page.1 renders without NAME"
  grep -q "warning" <<<"$text" && fail "man warns on $page.1: $text"
done

# Every subcommand and option that krzdata's help lists is in its page.
page_source=$(sed 's/\\-/-/g' "$man_sources/krzdata.1.in")
# The list ends at its first empty line; the exit statuses follow it.
subcommands=$("$prefix/bin/krzdata" --help | sed -n '/^Subcommands:/,/^$/p' | awk 'NR > 1 && NF { print $1 }')
for command in $subcommands; do
  grep -q "^\.B krzdata $command" <<<"$page_source" || fail "krzdata.1 has no synopsis of $command"
done
for command in dump load "handover show" "handover write" check generate log preview "archive list"; do
  # shellcheck disable=SC2086  # the command's words are separate arguments
  options=$("$prefix/bin/krzdata" $command --help | grep -oE '^  --[a-z-]+' | grep -v -- '--help' || true)
  for option in $options; do
    grep -qe "$option" <<<"$page_source" || fail "krzdata.1 does not describe $command $option"
  done
done
echo "installed and checked in $prefix"
