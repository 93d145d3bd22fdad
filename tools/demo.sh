#!/usr/bin/env bash
# Installs what is missing of KRZ's prerequisites, builds KRZ and runs a full
# purge on a demo station made on the spot in a temporary directory: the
# screen the operator sees, what the menu program received, what the purge
# changed in the station's files, and the line it left in the purge log.
set -euo pipefail
cd "$(dirname "$0")/.."

# A line before each step that takes a while, so a quiet screen is never
# taken for a hang.
step() { echo "$*"; }

step "checking the prerequisites…"
tools/install-prerequisites

step "building KRZ, about a minute the first time (the output goes to a log, shown on failure)…"
log=$(mktemp)
if ! { cmake --preset default && cmake --build --preset default --target krz krzdata krzscreen; } >"$log" 2>&1; then
  cat "$log"
  exit 1
fi
rm -f "$log"
bin="$PWD/build/default/tools"
krzdata="$bin/krzdata/krzdata"

step "making a demo station…"
station=$(mktemp -d "${TMPDIR:-/tmp}/krz-demo.XXXXXX")
mkdir "$station/programs"
# Worn as years of the suite's other programs leave a station: a mark left
# on another patient's record, links with another selector, a tail naming
# another record. The purge settles each soundly, and check says how.
"$krzdata" generate "$station" --patients 12 --seed 7 --program-dir "$station/programs/" \
  --stray-marks 25 --other-selectors 25 --wrong-tails 25 >/dev/null

# Stand-ins for the suite's menu and error programs: they note what they
# received through the hand-over file, as the real ones would load it.
for program in ZAMENU ZAFAIL; do
  cat > "$station/programs/$program" <<STANDIN
#!/bin/sh
{
  echo "$program started; the hand-over file it received:"
  "$krzdata" handover show "\${QZSTR}qzcommon.\\\$\\\$\\\$" |
    jq -r '.slots[] | select(.name) | "  slot \(.slot) \(.name) = \(.s // .i // .b | tojson)"'
} > "$station/handed-over.txt"
rm -f "\${QZSTR}qzcommon.\\\$\\\$\\\$"
STANDIN
  chmod +x "$station/programs/$program"
done

# One line per patient: number, mark mode, head, tail, master mark, dates mark.
links() {
  paste -d' ' \
    <("$krzdata" dump --fields "$station/PMAS" | jq -r 'select(.record > 1) | .fields |
        if . == null then "deleted" else "mode \(.mark_mode)  head \(.head_link)  tail \(.tail_link)  master \(.master_mark)" end') \
    <("$krzdata" dump --fields "$station/DATES" | jq -r '"dates \(.fields.dates_mark)"') |
    awk '{ printf "  patient %2d  %s\n", NR, $0 }'
}
summary() {
  echo "  IFKRZ: $("$krzdata" dump "$station/IFKRZ" | jq -c '[.values[] | .s // .i]')"
  echo "  TRANSREC: $(( $(stat -c %s "$station/TRANSREC") / 65 )) records," \
       "TRANSRC2: $(( $(stat -c %s "$station/TRANSRC2") / 112 )) records"
  echo "  check: $("$krzdata" check "$station" | tail -n 1)"
}

echo "Demo station: $station"
echo
echo "Before the purge:"
summary
"$krzdata" check "$station" | grep '^notice: ' | sed 's/^/  /' || true
links > "$station/links-before.txt"
cat "$station/links-before.txt"

echo
step "running a full purge…"
(cd "$station" && QZSTR="$station/" "$bin/krz" > "$station/screen.bytes")

echo
echo "The operator's screen, each time before it is cleared:"
"$bin/krzscreen" < "$station/screen.bytes"
echo
cat "$station/handed-over.txt"
echo
echo "After the purge:"
summary
echo "  BILLING: $("$krzdata" dump "$station/BILLING" | jq -r '.values[0].b' | paste -sd' ')"
links > "$station/links-after.txt"
echo "  links that changed:"
paste -d'|' "$station/links-before.txt" "$station/links-after.txt" |
  awk -F'|' '$1 != $2 { sub(/^  /, "", $1); sub(/^  patient +[0-9]+/, "", $2)
                        printf "  %s\n     becomes%s\n", $1, $2 }'
echo
echo "The line this run appended to the purge log $station/KRZLOG:"
tail -n 1 "$station/KRZLOG" | jq .
echo
echo "krzdata log $station:"
"$krzdata" log "$station"
echo
echo "The station stays in $station for a closer look (see README: Inspecting a station)."
