#!/usr/bin/env bash
# Runs the prerequisites script against stand-ins for dpkg-query, id, apt-get
# and sudo (nothing else on its PATH), one case a line: who runs it, which
# packages dpkg holds as installed, and what it must do.
set -euo pipefail
script=$1
fail() { echo "FAIL: $*" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mapfile -t all < <("$BASH" "$script" --list)
first=${all[0]} second=${all[1]}

# Stand-ins that note their calls in $work/calls. dpkg-query knows a package
# as installed, as removed but for its configuration files, or not at all.
stand_in() { # name, body
  mkdir -p "$work/$1"
  printf '#!%s\n%s\n' "$BASH" "$3" >"$work/$1/$2"
  chmod +x "$work/$1/$2"
}
for dir in root user user-sudo no-apt; do
  stand_in $dir dpkg-query 'for p in $(<"$WORK/installed"); do [ "$p" = "${!#}" ] && { echo -n installed; exit 0; }; done
for p in $(<"$WORK/config-files"); do [ "$p" = "${!#}" ] && { echo -n config-files; exit 0; }; done
exit 1'
done
stand_in root id 'echo 0'
stand_in user id 'echo 1000'
stand_in user-sudo id 'echo 1000'
stand_in no-apt id 'echo 0'
for dir in root user user-sudo; do
  stand_in $dir apt-get 'echo "apt-get $* (DEBIAN_FRONTEND=${DEBIAN_FRONTEND-})" >>"$WORK/calls"; exit ${APT_STATUS:-0}'
done
stand_in user-sudo sudo 'echo "sudo $*" >>"$WORK/calls"'

# Runs one case: the stand-ins' folder, the arguments, the packages missing
# and those left as configuration files only. Sets status, output and calls.
run() {
  local dir=$1 args=$2 missing=" $3 " config_only=" $4 " p
  : >"$work/installed" >"$work/config-files" >"$work/calls"
  for p in "${all[@]}"; do
    if [[ $config_only == *" $p "* ]]; then echo "$p" >>"$work/config-files"
    elif [[ $missing != *" $p "* ]]; then echo "$p" >>"$work/installed"; fi
  done
  status=0
  # shellcheck disable=SC2086  # the arguments are separate words
  output=$(WORK=$work PATH=$work/$dir "$BASH" "$script" $args 2>&1) || status=$?
  calls=$(<"$work/calls")
}

expect() { # description, wanted status, text the output holds, wanted calls
  [ "$status" = "$2" ] || fail "$1: status $status, not $2: $output"
  grep -qF -- "$3" <<<"$output" || fail "$1: the output lacks \"$3\": $output"
  [ "$calls" = "$4" ] || fail "$1: the calls were
$calls
and not
$4"
}

install="install -y --no-install-recommends $first $second"
run root "" "" ""
expect "root, nothing missing" 0 "prerequisites of KRZ are installed" ""
run root "" "$first" "$second"
expect "root, one missing, one removed but for its configuration" 0 "Installed: $first $second" \
  "apt-get update (DEBIAN_FRONTEND=noninteractive)
apt-get $install (DEBIAN_FRONTEND=noninteractive)"
run root "--check" "$first" "$second"
expect "--check as root" 1 "Missing prerequisites of KRZ: $first $second" ""
run root "--check" "" ""
expect "--check, nothing missing" 0 "installed" ""
APT_STATUS=100 run root "" "$first" ""
expect "apt-get fails" 100 "Installing them with apt-get." \
  "apt-get update (DEBIAN_FRONTEND=noninteractive)"
run user-sudo "" "$first $second" ""
expect "not root, with sudo" 0 "runs through sudo" \
  "sudo env DEBIAN_FRONTEND=noninteractive apt-get update
sudo env DEBIAN_FRONTEND=noninteractive apt-get $install"
run user "" "$second" ""
expect "not root, no sudo" 1 "run install-prerequisites as root" ""
run no-apt "" "$first" ""
expect "no apt-get" 1 "has no apt-get; install these by other means: $first" ""
run root "--install" "" ""
expect "unknown argument" 2 "usage:" ""
echo "every case of the prerequisites script behaved"
