#!/usr/bin/env bash
# Runs every fuzz target for a bounded time on its seed corpus and fails on
# any finding (crash, sanitizer report, leak, timeout, out-of-memory).
#   fuzz/smoke.sh [seconds per target, default 40] [build dir, default build/fuzz]
set -euo pipefail
cd "$(dirname "$0")/.."

root=$PWD
seconds=${1:-40}
build=${2:-build/fuzz}
[[ $build = /* ]] || build=$root/$build
findings=$build/fuzz-findings
mkdir -p "$findings"
targets=(handover record_file sequential_file decimal krzdata_load)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The readers' scratch files go to memory when it can hold them.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

failed=()
for t in "${targets[@]}"; do
  mkdir -p "$work/$t"
  # New inputs go to the scratch corpus; the seeds in the repository stay as
  # they are. A finding leaves its input in $findings.
  if (cd "$work" && "$build/fuzz/${t}_fuzzer" "$work/$t" "$root/fuzz/corpus/$t" \
      -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
      -artifact_prefix="$findings/$t-" -print_final_stats=1 >"$work/$t.log" 2>&1); then
    echo "fuzz $t: $(grep -Eo 'stat::number_of_executed_units: [0-9]+' "$work/$t.log" | grep -Eo '[0-9]+') executions, no finding"
  else
    echo "fuzz $t: FINDING"
    tail -n 60 "$work/$t.log"
    ls "$findings/$t-"* 2>/dev/null || true
    failed+=("$t")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz findings in: ${failed[*]}"
  exit 1
fi
