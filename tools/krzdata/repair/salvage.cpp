// Salvaging a record cut short at the end of a station file.
#include "salvage.hpp"

#include <filesystem>
#include <optional>

#include "datafiles/catalogue.hpp"
#include "datafiles/patient_record.hpp"
#include "runtime/record_slot.hpp"
#include "shared/backup.hpp"
#include "shared/mapped_file.hpp"
#include "shared/replacing_file.hpp"
#include "values/quoted.hpp"

namespace krzdata {
namespace {

namespace catalogue = krz::catalogue;
using krz::SlotValue;

// The reference keeps the catalogue entry's own address, which loss_of and plan_salvage compare to
// tell the files apart; a copy of the entry would break that. The member pointer picks the
// directory prefix once a station's paths are known.
struct SalvagedFile {
  const catalogue::DataFile& file;
  const std::string krz::StationPaths::*prefix;
};
constexpr SalvagedFile kSalvagedFiles[] = {
    {catalogue::kPatients, &krz::StationPaths::data},
    {catalogue::kDates, &krz::StationPaths::data},
    {catalogue::kAccounts, &krz::StationPaths::trans},
    {catalogue::kTransactions, &krz::StationPaths::trans},
    {catalogue::kTransactions2, &krz::StationPaths::trans},
};

// The first value of the cut record as its bytes give it, the lost ones
// read as zero; its leading characters are those that are there.
std::string first_text(const CutRecord& cut, std::size_t record_length) {
  std::vector<std::uint8_t> slot(cut.bytes.begin(), cut.bytes.end());
  // Padding to the full record length gives the decoder a whole slot.
  slot.resize(record_length, 0);
  std::vector<SlotValue> values;
  (void)krz::decode_slot(slot, values);
  if (values.empty() || values[0].kind != SlotValue::Kind::kString) return {};
  constexpr std::size_t kLead = krz::slot_layout::kTagSize + krz::slot_layout::kStringLengthSize;
  // Characters start after the tag and the length, so a cut of kLead + 10 bytes yields at most 10
  // of them. The comparison keeps the unsigned subtraction from wrapping when the cut falls inside
  // the lead.
  const std::size_t kept = cut.bytes.size() > kLead ? cut.bytes.size() - kLead : 0;
  return std::string(values[0].text.substr(0, std::min(kept, values[0].text.size())));
}

// Whether the purge's loop over the patients stops before record, by the
// header's count; false when PMAS has no readable header.
bool past_counted_patients(const RecordView& patients, std::size_t record) {
  // Record 1 holds the header, so without a whole first record there is no count to read. False
  // makes patient_loss report a lost patient rather than an unused record.
  if (patients.record_count() < 1) return false;
  std::vector<SlotValue> values;
  const auto next_free = krz::next_free_patient(patients.slot(1), values);
  const auto asked = static_cast<std::int64_t>(record);
  return next_free && krz::last_patient_record(*next_free, asked) < asked;
}

std::string patient_loss(const RecordView& view, const CutRecord& cut) {
  // PMAS record 1 is the header, so a cut record 8 is patient 7. plan_salvage turns a cut record 1
  // away before it gets here.
  const std::size_t patient = cut.record - 1;
  if (past_counted_patients(view, cut.record)) {
    return "it lies past the patients the header counts: no patient was in it yet";
  }
  std::string why = "patient " + std::to_string(patient) +
                    " leaves PMAS, and the header's count follows; its DATES and ACCOUNTS "
                    "records stay";
  const std::string text = first_text(cut, view.record_length());
  // Positions count from 1: a link of 7 characters at position 11 would end after 17. A shorter
  // text holds only part of the head link or none, and the chain is then not mentioned.
  const auto head_end =
      static_cast<std::size_t>(catalogue::kHeadLinkPosition - 1 + catalogue::kLinkLength);
  if (text.size() >= head_end) {
    const std::string head(
        catalogue::field_at(text, catalogue::kHeadLinkPosition, catalogue::kLinkLength));
    if (head != catalogue::kNoLink) {
      why += "; its chain, from the head link " + krz::quoted(head) +
             ", is no longer reached, and the next full purge drops it";
    }
  }
  return why +
         ": put the patient back (from a backup of PMAS, or entered again) before the "
         "next full purge";
}

// The order matters: a record with whole values loses nothing, whichever file it is in. DATES and
// ACCOUNTS records carry the patient's own number, without the shift of one in PMAS; what falls
// through to the end is a transaction file.
std::string loss_of(const catalogue::DataFile& file, const RecordView& view, const CutRecord& cut) {
  if (cut.values_whole) return "the cut took only the zero fill after its values: it is put back";
  const std::string kept = "its bytes are kept as " + std::string(file.name) +
                           ".cut in the backup and the file ends before it; ";
  const std::string number = std::to_string(cut.record);
  if (&file == &catalogue::kPatients) return kept + patient_loss(view, cut);
  if (&file == &catalogue::kDates) {
    return kept + "patient " + number +
           " has no DATES record, which a full purge reads for a patient with a chain: enter "
           "the patient's dates again, or put the record back from a backup of DATES";
  }
  if (&file == &catalogue::kAccounts) {
    return kept + "patient " + number +
           "'s account value is lost from ACCOUNTS: enter it again, or put the record back "
           "from a backup of ACCOUNTS";
  }
  return kept + "a chain that reached it ends before it";
}

}  // namespace

// Only reads the files; apply_salvage makes the changes. When anything lands in left, plan_repair
// returns that alone and drops the salvages found here.
std::vector<Salvage> plan_salvage(const CheckOptions& station, std::vector<std::string>& left) {
  std::vector<Salvage> salvages;
  const krz::StationPaths paths = station.paths();
  for (const SalvagedFile& f : kSalvagedFiles) {
    const std::string path = paths.*f.prefix + std::string(f.file.name);
    std::error_code error;
    // The error_code overload reports a missing file as false instead of throwing, so the other
    // files are still looked at.
    if (!std::filesystem::is_regular_file(path, error)) continue;  // named by check
    const auto length = static_cast<std::size_t>(f.file.record_length);
    const RecordView view(path, length, RecordView::Cut::kLeftOut);
    const std::optional<CutRecord>& cut = view.cut();
    if (!cut) continue;
    // Without a header there is no count of patients to go by, so this cut is never planned as a
    // salvage, even if its values are whole.
    if (&f.file == &catalogue::kPatients && cut->record == 1) {
      left.push_back(describe_cut("PMAS", view.file_bytes(), length, *cut) +
                     ": the header itself (not repaired: put PMAS back from a backup)");
      continue;
    }
    salvages.push_back({f.file.name, path, length, cut->record, cut->offset, cut->bytes.size(),
                        cut->values_whole, loss_of(f.file, view, *cut)});
  }
  return salvages;
}

// Builds the new file beside the old one, so a failure before the commit leaves the station's file
// as it was.
void apply_salvage(const Salvage& s, Backup& backup) {
  const MappedFile old_file(s.path);
  const auto bytes = old_file.bytes();
  // The plan's offsets hold only for the length seen at planning. Record 20000 of 65 bytes starts
  // at 1299935; with 35 bytes there, the file must still be 1299970 long.
  if (bytes.size() != s.offset + s.bytes) {
    throw ToolError(s.path + " changed since the repair was planned; nothing of it was changed");
  }
  const std::string_view whole(reinterpret_cast<const char*>(bytes.data()), s.offset);
  // Starts where whole ends, which stays inside the mapping because of the size check above. Both
  // views point into old_file, which must outlive the writes.
  const std::string_view cut(whole.data() + s.offset, s.bytes);
  ReplacingFile file(s.path);
  file.write_at(0, whole);
  if (s.values_whole) {
    file.append(cut);
    // Brings the last record to its full length: in the example above the file grows from 1299970
    // to 1300000 bytes.
    file.extend_to(s.offset + s.record_length);
  } else {
    // Must come before the commit: if the cut bytes cannot be kept, the exception leaves the
    // station's file unreplaced.
    backup.keep_cut(s.path, cut);
  }
  file.commit(&backup);
}

std::string describe(const Salvage& s) {
  return std::string(s.file) + " record " + std::to_string(s.record) + ": cut short after " +
         std::to_string(s.bytes) + " of its " + std::to_string(s.record_length) + " bytes (" +
         s.why + ")";
}

}  // namespace krzdata
