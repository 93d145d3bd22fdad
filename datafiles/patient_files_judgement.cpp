// The first pass's reads and writes of the patients' files, made ahead on
// the records as they stand: the same checks in the same order, so that the
// first refusal is the one the pass would meet.
#include "datafiles/patient_files_judgement.hpp"

#include <array>
#include <string>
#include <vector>

#include "datafiles/catalogue.hpp"
#include "datafiles/mark_rules.hpp"
#include "datafiles/patient_record.hpp"
#include "runtime/exact_slot.hpp"
#include "values/decimal.hpp"
#include "values/string_value.hpp"

namespace krz {
namespace {

using catalogue::kLinkLength;

class PatientFilesJudgement {
 public:
  PatientFilesJudgement(PatientFiles files, AccountsUse accounts)
      : files_(files), accounts_(accounts) {}

  std::optional<PatientFilesRefusal> run() {
    pmas_record_ = 0;
    line_ = patient_file_lines::kHeader;
    if (!readable(files_.patients, catalogue::kPatients.name, 1, catalogue::kHeaderLayout)) {
      return refusal_;
    }
    const SlotValue& next_free = values_[catalogue::kNextPatientValue - 1];
    const Decimal next_patient = next_free.kind == SlotValue::Kind::kDecimal
                                     ? next_free.decimal
                                     : decimal_from_integer(next_free.integer);
    // Past the end of PMAS the next read is refused: the loop goes no further.
    const std::int64_t last = last_patient_record(next_patient, files_.patients.record_count() + 1);
    for (std::int64_t record = 2; record <= last; ++record) {
      if (!patient_passes(record)) return refusal_;
    }
    return std::nullopt;
  }

 private:
  bool patient_passes(std::int64_t record) {
    pmas_record_ = record;
    line_ = patient_file_lines::kPatient;
    // A view of the patient's slot: the reads below fill other values.
    std::string_view text;
    if (!text_read<catalogue::kPatientLayout>(files_.patients, catalogue::kPatients.name, record,
                                              values_, text)) {
      return false;
    }
    const std::string_view head = mid_view(text, catalogue::kHeadLinkPosition, kLinkLength);
    // Deleted and chainless patients: DATES and ACCOUNTS are not touched.
    if (head == catalogue::kNoLink || text == catalogue::kDeletedPatient) return true;
    line_ = patient_file_lines::kDates;
    std::string_view dates_text;
    if (!text_read<catalogue::kDatesLayout>(files_.dates, catalogue::kDates.name, record - 1,
                                            other_values_, dates_text)) {
      return false;
    }
    line_ = patient_file_lines::kClearing;
    const std::string_view dates_mark =
        mid_view(dates_text, catalogue::kDatesMarkPosition, kLinkLength);
    if (!mark_rules::clears_patient(mid_view(text, catalogue::kMarkModePosition, 1),
                                    mid_view(text, catalogue::kMasterMarkPosition, kLinkLength),
                                    dates_mark)) {
      return true;
    }
    if (accounts_ == AccountsUse::kReadFirst &&
        !readable(files_.accounts, catalogue::kAccounts.name, record - 1,
                  catalogue::kAccountsLayout, other_values_)) {
      return false;
    }
    return account_writable(record - 1);
  }

  // The read of a record whose first value is a text, and that text. A slot
  // that holds exactly the layout's values passes every check of the read:
  // the common case is told without decoding the slot.
  template <const char* const& Layout>
  bool text_read(RecordSource& source, std::string_view file, std::int64_t record,
                 std::vector<SlotValue>& values, std::string_view& text) {
    const std::span<const std::uint8_t> slot = slot_of(source, record);
    std::array<ValuePlace, 4> places;
    if (!slot.empty() && slot_holds_layout<Layout>(slot, places)) {
      text = {reinterpret_cast<const char*>(slot.data()) + places[0].offset, places[0].size};
      return true;
    }
    if (!readable(source, file, record, Layout, values)) return false;
    text = values[0].text;
    return true;
  }

  bool readable(RecordSource& source, std::string_view file, std::int64_t record,
                std::string_view layout) {
    return readable(source, file, record, layout, values_);
  }
  bool readable(RecordSource& source, std::string_view file, std::int64_t record,
                std::string_view layout, std::vector<SlotValue>& values) {
    return judged(
        read_refusal(file, record, source.record_count(), slot_of(source, record), layout, values));
  }

  // The clearing writes the account value 0 over value 1. A record holding
  // exactly its one integer takes it in its place with nothing to refuse:
  // the write's checks are made only for any other.
  bool account_writable(std::int64_t record) {
    RecordSource& accounts = files_.accounts;
    static_assert(catalogue::kAccounts.record_length >=
                  slot_layout::kTagSize + slot_layout::kIntegerSize);
    if (record <= accounts.record_count()) {
      std::array<ValuePlace, 1> places;
      if (slot_holds_layout<catalogue::kAccountsLayout>(accounts.slot(record), places)) {
        return true;
      }
    }
    written_.assign(1, SlotValue::of_integer(0));
    return judged(write_refusal(catalogue::kAccounts.name, record, accounts.record_count(),
                                static_cast<std::size_t>(catalogue::kAccounts.record_length),
                                slot_of(accounts, record), written_, other_values_));
  }

  static std::span<const std::uint8_t> slot_of(RecordSource& source, std::int64_t record) {
    return record <= source.record_count() ? source.slot(record) : std::span<const std::uint8_t>();
  }

  bool judged(std::optional<RecordRefusal> refusal) {
    if (!refusal) return true;
    refusal_ = PatientFilesRefusal{std::move(*refusal), line_, pmas_record_};
    return false;
  }

  PatientFiles files_;
  AccountsUse accounts_;
  std::int64_t pmas_record_ = 0;
  std::int16_t line_ = 0;
  std::optional<PatientFilesRefusal> refusal_;
  // The patient's values (views of its slot), and those of the other files.
  std::vector<SlotValue> values_, other_values_, written_;
};

}  // namespace

std::optional<PatientFilesRefusal> judge_patient_files(PatientFiles files, AccountsUse accounts) {
  return PatientFilesJudgement(files, accounts).run();
}

}  // namespace krz
