// Planning a repair: for each defect check reports, the few values whose
// change ends the damage with every transaction still reached that was
// reached before.
//
//   defect                        change
//   ----------------------------  -------------------------------------------
//   link to a missing record,     the link becomes "END" where the chain
//   link back into the chain      breaks (a head link: the patient has no
//                                 chain); the tail names the new last record
//   record reached by two chains  only with --keep-shared: the other chain
//                                 ends before the record
//   header value                  the next free record number of its file
//
// Marks from which the rules would start the copy off the chain, and tails
// that name another record, are no defects: the purge keeps such a chain
// whole and writes the right tail, so repair leaves them as they are.
#include <algorithm>
#include <optional>
#include <set>
#include <stdexcept>
#include <tuple>

#include "check/resume_report.hpp"
#include "check/station_verification_run.hpp"
#include "datafiles/catalogue.hpp"
#include "datafiles/chain_table.hpp"
#include "datafiles/chain_walk.hpp"
#include "datafiles/field_names.hpp"
#include "datafiles/patient_record.hpp"
#include "repair.hpp"
#include "runtime/record_slot.hpp"
#include "shared/mapped_file.hpp"
#include "values/decimal.hpp"
#include "values/quoted.hpp"

namespace krzdata {
namespace {

namespace catalogue = krz::catalogue;
using krz::SlotValue;
using Defect = krz::StationDefect;
using Kind = krz::StationDefect::Kind;

// The patient a defect concerns (PMAS record 2 is patient 1); 0 for the
// header.
std::size_t patient_of(const Defect& d) {
  return d.pmas_record > 1 ? static_cast<std::size_t>(d.pmas_record - 1) : 0;
}

std::string report_of(const Defect& d) {
  return d.who + ": " + d.what;
}

std::string left_to_operator(const std::string& report) {
  return report + " (not repaired: it needs an operator)";
}

// The field of a record by the name its layout gives it; a name the layout
// does not have is a mistake of the planner, never a guess at another field.
catalogue::FieldPlace field_of_record(std::string_view file, std::size_t record,
                                      std::string_view name) {
  const auto named = catalogue::named_file(file);
  const auto place = named ? catalogue::field_named(named->of_record(record), name) : std::nullopt;
  if (!place) {
    throw std::logic_error(std::string(file) + " record " + std::to_string(record) +
                           " has no field " + std::string(name));
  }
  return *place;
}

// A header value (1-based) of PMAS, under its name.
catalogue::FieldPlace header_value(int value) {
  return catalogue::value_field(catalogue::named_file(catalogue::kPatients.name)->of_record(1),
                                static_cast<std::size_t>(value - 1));
}

// The patients' texts as the planner needs them, read through the run-time
// library's slot decoding, and what a link names, as the purge reads it.
class StationReader {
 public:
  explicit StationReader(const CheckOptions& station)
      : patients_(station.paths().data_file(catalogue::kPatients.name),
                  catalogue::kPatients.record_length, RecordView::Cut::kSalvaged) {}

  // The patient's PMAS text; empty when its record holds none.
  std::string patient_text(std::size_t patient) {
    const std::size_t record = patient + 1;
    if (record < 1 || record > patients_.record_count()) return {};
    const auto read = krz::read_patient_record(patients_.slot(record), values_);
    return read ? std::string(read->text) : std::string();
  }

  // The file (0: TRANSREC, 1: TRANSRC2) and record a link names.
  static std::pair<int, std::size_t> place_of(const std::string& link) {
    const krz::RecordPlace place = krz::place_of_link(link);
    return {place.file, static_cast<std::size_t>(place.record)};
  }
  static bool same_place(const std::string& a, const std::string& b) {
    return krz::place_of_link(a) == krz::place_of_link(b);
  }
  static std::string_view file_name(int file) {
    return catalogue::transaction_file(file).old_file.name;
  }

 private:
  RecordView patients_;
  std::vector<SlotValue> values_;
};

class Planner {
 public:
  Planner(const CheckOptions& station, krz::ChainTable& chains,
          const std::vector<std::size_t>& keep_shared)
      : reader_(station), chains_(chains), keep_shared_(keep_shared) {}

  void take(const Defect& d) {
    const std::size_t patient = patient_of(d);
    const auto record = static_cast<std::size_t>(d.record);
    switch (d.kind) {
      case Kind::kMissingRecord:
        return end_chain(patient, d, "the link names a record that is not there");
      case Kind::kLoop:
        return end_chain(patient, d, "the link leads back into the chain");
      case Kind::kSharedRecord:
        return share(d);
      case Kind::kHeaderValue:
        return change(d.file, record, header_value(d.value), d.old_value, d.new_value,
                      "the next free record of the file");
      case Kind::kNoDates:
        plan_.left.push_back(report_of(d) +
                             " (not repaired: the patient's dates are not in the files: enter "
                             "them again, or put the record back from a backup of DATES)");
        return;
      default:
        plan_.left.push_back(left_to_operator(report_of(d)));
        return;
    }
  }
  RepairPlan take_plan() { return std::move(plan_); }

 private:
  bool kept_by(std::size_t patient) const {
    return std::find(keep_shared_.begin(), keep_shared_.end(), patient) != keep_shared_.end();
  }

  // The first change of a value wins: a later defect of the same walk
  // cannot know of it.
  void change(std::string_view file, std::size_t record, const catalogue::FieldPlace& field,
              const std::string& old_value, const std::string& new_value, const std::string& why) {
    if (old_value == new_value) return;
    if (!planned_.insert(std::make_tuple(file, record, field.name)).second) return;
    plan_.changes.push_back({file, record, field, old_value, new_value, why});
  }
  void change(std::string_view file, std::size_t record, std::string_view field,
              const std::string& old_value, const std::string& new_value, const std::string& why) {
    change(file, record, field_of_record(file, record, field), old_value, new_value, why);
  }

  // The chain ends with the link that holds the damage; chain holds its
  // links before it.
  void end_chain(std::size_t patient, const Defect& d, const std::string& why) {
    const std::string text = reader_.patient_text(patient);
    const std::string tail(krz::PatientRecord{text}.tail());
    const std::size_t pmas_record = patient + 1;
    if (d.chain.empty()) {  // the head link itself
      change(catalogue::kPatients.name, pmas_record, "head_link", d.old_value,
             std::string(catalogue::kNoLink), why + ": the patient has no chain left");
      change(catalogue::kPatients.name, pmas_record, "tail_link", tail,
             std::string(catalogue::kNoLink), "the patient has no chain left");
      return;
    }
    change(d.file, static_cast<std::size_t>(d.record), "link", d.old_value,
           std::string(catalogue::kEndOfChain), why + ": the chain ends here");
    change(catalogue::kPatients.name, pmas_record, "tail_link", tail, d.chain.back(),
           "the chain now ends at this record");
  }

  // The defect is the second chain's (its patient's); the first to reach the
  // record was d.other_patient's.
  void share(const Defect& d) {
    const std::string record = describe_place(d.old_value);
    const std::size_t patient = patient_of(d);
    const auto other = static_cast<std::size_t>(d.other_patient);
    if (kept_by(other)) {
      return end_chain(patient, d,
                       record + " is kept by the chain of patient " + std::to_string(other));
    }
    if (kept_by(patient) && end_first_chain(d)) return;
    plan_.left.push_back(report_of(d) + " (not repaired: give --keep-shared " +
                         std::to_string(other) + " or --keep-shared " + std::to_string(patient) +
                         " to say which chain keeps it)");
  }

  // The first chain ends before the shared record, which stays on the
  // second; tail and marks follow once the station is walked again.
  bool end_first_chain(const Defect& d) {
    const auto first = static_cast<std::size_t>(d.other_patient);
    const std::string text = reader_.patient_text(first);
    const krz::PatientRecord record{text};
    std::string link(record.head());
    const std::string why = describe_place(d.old_value) + " is kept by the chain of patient " +
                            std::to_string(patient_of(d));
    if (StationReader::same_place(link, d.old_value)) {
      change(catalogue::kPatients.name, first + 1, "head_link", link,
             std::string(catalogue::kNoLink),
             why + ": patient " + std::to_string(first) + " has no chain left");
      change(catalogue::kPatients.name, first + 1, "tail_link", std::string(record.tail()),
             std::string(catalogue::kNoLink), "the patient has no chain left");
      return true;
    }
    // The first chain's record whose link leads to the shared record ends it.
    const krz::RecordPlace shared = krz::place_of_link(d.old_value);
    const krz::RecordPlace head = krz::place_of_link(link);
    if (!chains_.exists(head)) return false;
    bool ended = false;
    krz::walk_chain(chains_, chains_.index_of(head),
                    [&](krz::ChainTable::Index record, krz::ChainTable::Index next) {
                      if (next == krz::ChainTable::kEnd || next == krz::ChainTable::kBroken) {
                        return false;
                      }
                      if (chains_.place_of(next) != shared) return true;
                      const krz::RecordPlace place = chains_.place_of(record);
                      change(StationReader::file_name(place.file),
                             static_cast<std::size_t>(place.record), "link",
                             std::string(chains_.link_text(record)),
                             std::string(catalogue::kEndOfChain),
                             why + ": patient " + std::to_string(first) + "'s chain ends here");
                      ended = true;
                      return false;
                    });
    return ended;
  }

  static std::string describe_place(const std::string& link) {
    const auto [file, record] = StationReader::place_of(link);
    return std::string(StationReader::file_name(file)) + " record " + std::to_string(record);
  }

  StationReader reader_;
  krz::ChainTable& chains_;
  const std::vector<std::size_t>& keep_shared_;
  RepairPlan plan_;
  std::set<std::tuple<std::string_view, std::size_t, std::string_view>> planned_;
};

}  // namespace

RepairPlan plan_repair(const CheckOptions& station, const std::vector<std::size_t>& keep_shared) {
  const std::vector<std::string> missing = missing_station_files(station);
  if (!missing.empty()) {
    RepairPlan plan;
    for (const std::string& line : missing) plan.left.push_back(left_to_operator(line));
    return plan;
  }
  std::vector<std::string> unsalvaged;
  std::vector<Salvage> salvages = plan_salvage(station, unsalvaged);
  if (!unsalvaged.empty()) {
    RepairPlan plan;
    plan.left = std::move(unsalvaged);
    return plan;
  }
  // The walk reads the files as the salvage leaves them.
  krz::ChainTable chains;
  std::vector<Defect> defects;
  std::vector<CutOff> cut_off;
  const bool archived = keeps_archive(station);
  verify_mapped_station(
      station, chains, [&](const Defect& d) { defects.push_back(d); },
      [&](const Defect& d) {
        if (d.kind != Kind::kUnreached) return;
        for (const auto& [patient, records] : d.cut_off) {
          cut_off.push_back({d.file, patient, records, archived});
        }
      },
      RecordView::Cut::kSalvaged);
  Planner planner(station, chains, keep_shared);
  for (const Defect& d : defects) planner.take(d);
  RepairPlan plan = planner.take_plan();
  plan.salvages = std::move(salvages);
  plan.cut_off = std::move(cut_off);
  return plan;
}

std::string describe(const Change& c) {
  return std::string(c.file) + " record " + std::to_string(c.record) + " " +
         std::string(c.field.name) + ": " + krz::quoted(c.old_value) + " -> " +
         krz::quoted(c.new_value) + " (" + c.why + ")";
}

std::string describe(const CutOff& c) {
  std::string text =
      "cut off: " + std::string(c.file) + (c.records.size() == 1 ? " record " : " records ");
  for (std::size_t i = 0; i < c.records.size(); ++i) {
    text += (i == 0 ? "" : ", ") + std::to_string(c.records[i]);
  }
  return text + (c.records.size() == 1 ? " lies" : " lie") + " past the break in patient " +
         std::to_string(c.patient) +
         "'s chain (its tail or a mark names them): no chain reaches them, and the next full "
         "purge " +
         (c.archived ? "archives them in krz-archive and drops them" : "drops them");
}

}  // namespace krzdata
