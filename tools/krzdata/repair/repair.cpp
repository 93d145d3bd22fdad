// krzdata repair: plans the salvage of records cut short and the changes
// for check's defects, prints them (as JSON lines with --json), and unless
// it is a dry run writes each changed file whole (through a temporary file,
// flushed and renamed) with the old one kept as a backup; then walks the
// station again, since a cut chain or a corrected header can show what the
// damage hid, and ends with check's verdict.
//
// Exit status, as check's: 0 the station is sound (a dry run: nothing to
// salvage, change or leave); 1 defects remain (a dry run: the plan changes
// something or leaves a defect, a file it cannot read among them), or the
// repair refused or failed; 2 the final check cannot read a station file.
#include <cstdio>
#include <map>

#include "check/resume_report.hpp"
#include "datafiles/catalogue.hpp"
#include "repair.hpp"
#include "repair_json.hpp"
#include "runtime/record_slot.hpp"
#include "shared/backup.hpp"
#include "shared/commands.hpp"
#include "shared/mapped_file.hpp"
#include "shared/output.hpp"
#include "shared/replacing_file.hpp"
#include "shared/station_guard.hpp"
#include "values/decimal.hpp"
#include "values/quoted.hpp"
#include "values/runtime_error.hpp"

namespace krzdata {
namespace {

namespace catalogue = krz::catalogue;
using krz::SlotValue;

// Walks of the station before giving up on changes that keep uncovering
// more; each walk's changes can only shorten a chain or settle a value.
constexpr int kMostRounds = 4;

struct FileOfStation {
  std::string_view name;
  int record_length;
  const std::string krz::StationPaths::*prefix;
};
constexpr FileOfStation kRepairedFiles[] = {
    {catalogue::kPatients.name, catalogue::kPatients.record_length, &krz::StationPaths::data},
    {catalogue::kDates.name, catalogue::kDates.record_length, &krz::StationPaths::data},
    {catalogue::kTransactions.name, catalogue::kTransactions.record_length,
     &krz::StationPaths::trans},
    {catalogue::kTransactions2.name, catalogue::kTransactions2.record_length,
     &krz::StationPaths::trans},
};

// The value of a record with one change made: a cut of its text replaced,
// or the whole value, a number read from the new text.
void change_value(SlotValue& value, std::string& text, const Change& c, std::string_view file) {
  if (const krz::catalogue::TextField* cut = c.field.cut) {
    const auto start = static_cast<std::size_t>(cut->position - 1);
    const auto length = static_cast<std::size_t>(cut->length);
    if (text.size() < start + length) text.resize(start + length, ' ');
    text.replace(start, length, c.new_value);
  } else if (value.kind == SlotValue::Kind::kString) {
    text = c.new_value;
  } else if (value.kind == SlotValue::Kind::kDecimal) {
    value = SlotValue::of_decimal(krz::text_to_decimal(c.new_value));
  } else {
    throw ToolError(std::string(file) + ": " + std::string(c.field.name) + " is not changed here");
  }
}

// One record with its changes made; ToolError when it cannot hold them.
void change_slot(std::span<std::uint8_t> slot, const std::vector<const Change*>& changes,
                 std::string_view file) {
  std::vector<SlotValue> values;
  if (krz::decode_slot(slot, values))
    throw ToolError(std::string(file) + ": a record to change is damaged");
  std::vector<std::string> texts(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) texts[i] = values[i].text;
  for (const Change* c : changes) {
    if (c->field.value >= values.size())
      throw ToolError(std::string(file) + ": a record to change has no " +
                      std::string(c->field.name));
    change_value(values[c->field.value], texts[c->field.value], *c, file);
  }
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (values[i].kind == SlotValue::Kind::kString) values[i] = SlotValue::of_string(texts[i]);
  }
  if (krz::encoded_size(values) > slot.size()) {
    throw ToolError(std::string(file) + ": a changed record would not fit its " +
                    std::to_string(slot.size()) + " bytes");
  }
  krz::encode_slot(values, slot);
}

// The file with its changes, written whole beside it and put in its place.
void rewrite(const std::string& path, std::string_view name, int record_length,
             const std::vector<const Change*>& changes, Backup& backup) {
  std::map<std::size_t, std::vector<const Change*>> by_record;
  for (const Change* c : changes) by_record[c->record].push_back(c);
  const RecordView old_file(path, static_cast<std::size_t>(record_length));
  ReplacingFile file(path);
  const auto bytes = old_file.slot(1).data();
  file.write_at(0, {reinterpret_cast<const char*>(bytes),
                    old_file.record_count() * old_file.record_length()});
  std::vector<std::uint8_t> slot(old_file.record_length());
  for (const auto& [record, record_changes] : by_record) {
    const auto old_slot = old_file.slot(record);
    slot.assign(old_slot.begin(), old_slot.end());
    change_slot(slot, record_changes, name);
    file.write_at((record - 1) * slot.size(),
                  {reinterpret_cast<const char*>(slot.data()), slot.size()});
  }
  file.commit(&backup);
}

void apply(const CheckOptions& station, const RepairPlan& plan, Backup& backup) {
  for (const Salvage& salvage : plan.salvages) apply_salvage(salvage, backup);
  const krz::StationPaths paths = station.paths();
  for (const FileOfStation& f : kRepairedFiles) {
    std::vector<const Change*> changes;
    for (const Change& c : plan.changes) {
      if (c.file == f.name) changes.push_back(&c);
    }
    if (!changes.empty())
      rewrite(paths.*f.prefix + std::string(f.name), f.name, f.record_length, changes, backup);
  }
}

// The plan's lines, in the order they are made: salvages, changes, then
// what is cut off.
void print_plan(const RepairPlan& plan, Output& out, bool as_json) {
  if (!as_json) {
    for (const Salvage& s : plan.salvages) out.line(describe(s));
    for (const Change& c : plan.changes) out.line(describe(c));
    for (const CutOff& c : plan.cut_off) out.line(describe(c));
    return;
  }
  for (const Salvage& s : plan.salvages) out.line(salvage_json(s));
  for (const Change& c : plan.changes) out.line(change_json(c));
  for (const CutOff& c : plan.cut_off) out.line(cut_off_json(c));
}

void print_left(const RepairPlan& plan, Output& out, bool as_json) {
  for (const std::string& line : plan.left) out.line(as_json ? left_json(line) : line);
}

// A station file that cannot be read leaves the station to the operator:
// the plan holds nothing else.
RepairPlan plan_of(const RepairOptions& options) {
  try {
    return plan_repair(options.station, options.keep_shared);
  } catch (const ToolError& e) {
    RepairPlan plan;
    plan.left.push_back(std::string(e.what()) + " (not repaired: it needs an operator)");
    return plan;
  }
}

// Check's verdict ends a repair, with check's status: a file check cannot
// read is an operational error there too.
int verdict_of_check(const CheckOptions& station) {
  try {
    return check_locked_station(station);
  } catch (const ToolError& e) {
    std::fprintf(stderr, "krzdata: %s\n", krz::terminal_safe(e.what()).c_str());
  } catch (const krz::RuntimeError& e) {
    std::fprintf(stderr, "krzdata: %s\n", krz::terminal_safe(e.text()).c_str());
  }
  return exit_status::kUsage;
}

}  // namespace

int repair_command(const RepairOptions& options) {
  const CheckOptions& station = options.station;
  std::optional<StationGuard> lock;
  if (!options.dry_run) lock.emplace(directory_prefix(station.trans_dir));
  if (purge_was_interrupted(station)) {
    throw ToolError(
        "a full purge was interrupted after its first pass; the next krz run "
        "finishes it: run krz, then check the station (nothing was changed)");
  }
  Output out;
  Backup backup;
  RepairPlan plan;
  for (int round = 1; round <= kMostRounds; ++round) {
    plan = plan_of(options);
    print_plan(plan, out, options.as_json);
    if (options.dry_run || plan.empty()) break;
    out.flush();
    apply(station, plan, backup);
  }
  print_left(plan, out, options.as_json);
  if (options.dry_run) {
    if (!options.as_json) {
      out.line(
          "dry run: nothing was changed (a change can show what the damage hid: the repair "
          "walks the station again after it)");
    }
    out.flush();
    return plan.empty() && plan.left.empty() ? exit_status::kSuccess : exit_status::kFailure;
  }
  out.flush();
  return verdict_of_check(station);
}

}  // namespace krzdata
