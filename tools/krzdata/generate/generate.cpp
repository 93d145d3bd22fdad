// krzdata generate: a synthetic, sound station of realistic shape in one
// directory, the same bytes for the same seed. The chains are planned in
// memory (station_plan.hpp); each file is then written in one sequential pass.
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "datafiles/catalogue.hpp"
#include "digits.hpp"
#include "linkage/common_area.hpp"
#include "linkage/handover_name.hpp"
#include "made_directory.hpp"
#include "purge/program_slots.hpp"
#include "purgefiles/calendar.hpp"
#include "purgefiles/journal.hpp"
#include "purgefiles/purge_log_format.hpp"
#include "purgefiles/station_lock.hpp"
#include "runtime/descriptor.hpp"
#include "runtime/durable_replacement.hpp"
#include "runtime/record_slot.hpp"
#include "runtime/system_calls.hpp"
#include "runtime/text_form.hpp"
#include "shared/backup.hpp"
#include "shared/commands.hpp"
#include "shared/output.hpp"
#include "shared/progress.hpp"
#include "shared/purge_dates.hpp"
#include "shared/replacing_file.hpp"
#include "shared/station_guard.hpp"
#include "station_plan.hpp"
#include "station_wear.hpp"
#include "values/quoted.hpp"
#include "values/runtime_error.hpp"

namespace krzdata {
namespace {

namespace catalogue = krz::catalogue;
namespace fs = std::filesystem;
using krz::SlotValue;

// Separate streams, so that a change in one file's contents leaves the
// others as they were.
constexpr std::uint64_t kPlanStream = 0x504C414E;
constexpr std::uint64_t kPatientStream = 0x504D4153;
constexpr std::uint64_t kTransactionStream = 0x5452414E;

// The fixed fields fill 194 characters, so a length of 196 to 207 leaves between 2 and 13
// characters for the notes.
constexpr int kPatientTextMin = 196;  // the master mark ends at 194
constexpr int kPatientTextMax = 207;  // a 210-byte slot: tag, length, 207 characters

// ---------------------------------------------------------------------------
// Made-up contents
// ---------------------------------------------------------------------------

constexpr std::array kLastNames = {"MILLER", "SCHMIDT", "GARCIA",   "NGUYEN",
                                   "OKAFOR", "BERG",    "KOWALSKI", "ROSSI",
                                   "TANAKA", "DUBOIS",  "MURPHY",   "LINDQVIST"};
constexpr std::array kFirstNames = {"ANNA",  "JOHN",  "MARIA", "PETER", "LINDA", "AHMED",
                                    "SOFIA", "DAVID", "GRACE", "OMAR",  "RUTH",  "KARL"};
constexpr std::array kStreets = {"MAIN ST", "OAK AVE", "ELM ST", "PARK RD", "HILL DR", "LAKE LN"};
constexpr std::array kCities = {"SPRINGFIELD", "RIVERTON", "FAIRVIEW", "MILLBROOK", "GREENVILLE"};
constexpr std::array kServices = {"OFFICE", "CONSULT", "XRAY", "LAB", "INJECT", "ECG", "SUTURE"};
constexpr std::array kDescriptions = {"OFFICE VISIT", "FOLLOW-UP VISIT", "BLOOD PANEL",
                                      "CHEST X-RAY",  "VACCINATION",     "MINOR SURGERY"};
// Two of these names have eight letters, one more than the insurer field of the patient text
// holds: BLUEPLAN is stored there as BLUEPLA, while TRANSRC2 takes the whole name.
constexpr std::array kInsurers = {"MEDICARE", "BLUEPLAN", "UNITED", "SELFPAY", "AETNA-X"};

// A template because the arrays differ in length. The size bounds the draw, so a name can be added
// without touching the callers, though it changes what a given seed produces.
template <class Array>
std::string pick(const Array& choices, Random& random) {
  return choices[random.below(static_cast<std::uint32_t>(choices.size()))];
}

// Cuts as well as pads: resize drops whatever lies beyond width. Each field thus has its exact
// size and the fields after it keep their positions.
std::string padded(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

// MMDDYY between 1980 and 1992.
std::string date(Random& random) {
  // One draw per statement fixes the order month, day, year. The day stops at 28, so every month,
  // February included, gets a day it has.
  std::string text;
  append_digits(text, random.between(1, 12), 2);
  append_digits(text, random.between(1, 28), 2);
  append_digits(text, random.between(80, 92), 2);
  return text;
}

// Builds the amount as decimal text, so no binary fraction is involved. The cents must be padded
// to two digits: 1505 becomes "15.05", where unpadded it would read "15.5".
krz::Decimal money(std::uint32_t cents) {
  return krz::text_to_decimal(std::to_string(cents / 100) + "." + digits(cents % 100, 2));
}

// The patient's PMAS text: fixed fields, the mark mode at 116, the head and
// tail links at 162 and 169, the master mark at 188, notes after it. Each
// statement draws its random numbers in a fixed order (the operands of "+"
// have none), so a seed gives the same text with every compiler.
std::string patient_text(const PlannedPatient& p, std::uint32_t number, Random& random) {
  // A deleted patient takes no random numbers here but still gets a PMAS record, so the record
  // numbers of the patients after it do not move.
  if (p.kind == PlannedPatient::Kind::kDeleted) return std::string(catalogue::kDeletedPatient);
  std::string text;
  text += padded(pick(kLastNames, random), 20);       // 1-20 last name
  text += padded(pick(kFirstNames, random), 12);      // 21-32 first name
  text += static_cast<char>('A' + random.below(26));  // 33 initial
  std::string street = digits(random.between(1, 9999), 4);
  street += " " + pick(kStreets, random);
  text += padded(street, 25);                            // 34-58 street
  text += padded(pick(kCities, random), 15);             // 59-73 city
  text += "IL";                                          // 74-75 state
  append_digits(text, random.between(60000, 62999), 5);  // 76-80 zip
  text += "217-";                                        // 81-92 phone
  append_digits(text, random.between(200, 999), 3);
  text += "-";
  append_digits(text, random.below(10000), 4);
  text += date(random);                        // 93-98 birth date
  text += random.percent(50) ? 'F' : 'M';      // 99
  // The account number is the patient's own number, 42 giving 000000042, so it is unique within
  // the station and uses no random draw.
  append_digits(text, number, 9);              // 100-108 account number
  text += padded(pick(kInsurers, random), 7);  // 109-115 insurer
  text += p.mark_mode;                         // 116
  text += "EMP";                               // 117-128 employer
  // append_digits pads but does not cut, so each bound has to match its width: below 100000 there
  // are at most five digits. One digit more would shift the links and marks behind it, which are
  // read by position.
  append_digits(text, random.below(100000), 5);
  text += "    ";
  text += "POL";  // 129-140 policy
  append_digits(text, random.below(1000000000), 9);
  text += date(random);                           // 141-146 first visit
  text += date(random);                           // 147-152 last visit
  // Six digits, the point and two digits make the nine characters of 153-161, so the head link
  // starts at 162.
  append_digits(text, random.below(1000000), 6);  // 153-161 balance
  text += ".";
  append_digits(text, random.below(100), 2);
  // The head link is written without odd_selector, as are the links in the transaction files; the
  // tail link and both marks pass it to link_text.
  text += link_text(p.head);                  // 162-168
  text += link_text(p.tail, p.odd_selector);  // 169-175
  text += date(random);                       // 176-181 last statement
  text += "DR";                               // 182-187 doctor
  append_digits(text, random.below(10000), 4);
  // Written whatever the mark mode at 116 is, so the text keeps its layout. The defect walk takes
  // this mark as in force in modes "1" and "2", and the dates mark in mode "2" only.
  text += link_text(p.master_mark, p.odd_selector);  // 188-194
  // The length is drawn once, before the loop, and then one number is drawn for each letter of the
  // notes. Drawing it in the loop condition would change both the lengths and the sequence.
  const int length = static_cast<int>(random.between(kPatientTextMin, kPatientTextMax));
  while (static_cast<int>(text.size()) < length) text += static_cast<char>('A' + random.below(26));
  return text;
}

// The DATES text: visit dates, the dates mark at 122-128, a recall code.
std::string dates_text(const PlannedPatient& p, Random& random) {
  std::string text;
  // Twenty dates of six characters fill 1-120, which together with the recall flag puts the dates
  // mark at 122. Changing the count would move the mark away from where it is read.
  for (int i = 0; i < 20; ++i) text += date(random);  // 1-120
  text += random.percent(50) ? 'R' : ' ';             // 121
  text += link_text(p.dates_mark, p.odd_selector);    // 122-128
  text += digits(random.below(100), 2);               // 129-130
  return text;
}

// ---------------------------------------------------------------------------
// Writing the files
// ---------------------------------------------------------------------------

class RecordWriter {
 public:
  // One slot buffer of the file's record length is reused for every record. The backup is held by
  // reference and must outlive the writer.
  RecordWriter(const std::string& path, int record_length, Backup& backup)
      : file_(path), slot_(static_cast<std::size_t>(record_length)), backup_(backup) {}

  // Encodes the values into one slot and appends the whole slot, however short the values are, so
  // record k starts at byte (k - 1) * record_length. The size is checked first because the slot
  // cannot grow; a record that is too long ends the run with an error.
  void write(std::initializer_list<SlotValue> values) {
    if (krz::encoded_size(values) > slot_.size()) {
      throw ToolError("internal: a generated record does not fit " + file_.path());
    }
    krz::encode_slot(values, slot_);
    file_.append({reinterpret_cast<const char*>(slot_.data()), slot_.size()});
  }
  void commit() { file_.commit(&backup_); }

 private:
  ReplacingFile file_;
  std::vector<std::uint8_t> slot_;
  Backup& backup_;
};

SlotValue str(const std::string& text) {
  return SlotValue::of_string(text);
}
SlotValue num(std::int16_t n) {
  // The parameter is 16 bits wide, so callers cast explicitly and have to keep their draws within
  // 32767; the largest one here is 29999.
  return SlotValue::of_integer(n);
}
SlotValue dec(krz::Decimal x) {
  return SlotValue::of_decimal(x);
}
// Goes through text, as money does, so a 64-bit count reaches the Decimal conversion with all its
// digits.
krz::Decimal whole(std::uint64_t n) {
  return krz::text_to_decimal(std::to_string(n));
}

void write_patients(const std::string& dir, const StationPlan& plan, std::uint64_t seed,
                    Backup& backup) {
  Random random(seed ^ kPatientStream);
  RecordWriter pmas(dir + std::string(catalogue::kPatients.name),
                    catalogue::kPatients.record_length, backup);
  RecordWriter dates(dir + std::string(catalogue::kDates.name), catalogue::kDates.record_length,
                     backup);
  RecordWriter accounts(dir + std::string(catalogue::kAccounts.name),
                        catalogue::kAccounts.record_length, backup);
  const auto n = static_cast<std::uint64_t>(plan.patients.size());
  pmas.write({num(35), num(1992), dec(whole(n + 2)), dec(whole(plan.record_count(0) + 1ull)),
              dec(whole(plan.record_count(1) + 1ull)), dec(whole(6)), dec(whole(7)),
              dec(money(12550)), dec(whole(9)), dec(whole(10)), dec(whole(11)), dec(whole(12)),
              dec(whole(13)), dec(whole(14)), dec(money(1505)), dec(whole(16))});
  Progress progress("patients", n);
  std::string text, dates_line, account;
  for (std::uint32_t number = 1; number <= n; ++number) {
    const PlannedPatient& p = plan.patients[number - 1];
    text = patient_text(p, number, random);
    dates_line = dates_text(p, random);
    pmas.write({str(text)});
    dates.write({str(dates_line), num(static_cast<std::int16_t>(random.below(30000))),
                 num(static_cast<std::int16_t>(random.below(13))),
                 num(static_cast<std::int16_t>(random.below(100)))});
    const auto balance = static_cast<std::int16_t>(static_cast<int>(random.between(0, 6000)) - 500);
    if (random.percent(50)) {
      account = "AC";
      append_digits(account, random.below(10000), 4);
      accounts.write({num(balance), str(account)});
    } else {
      accounts.write({num(balance)});
    }
    progress.advance();
  }
  pmas.commit();
  dates.commit();
  accounts.commit();
}

// Writes records in record number order, not chain order: the links in plan.next already hold the
// chains, so one forward pass per file is enough.
void write_transactions(const std::string& dir, const StationPlan& plan, std::uint64_t seed,
                        Backup& backup) {
  Random random(seed ^ kTransactionStream);
  RecordWriter first(dir + std::string(catalogue::kTransactions.name),
                     catalogue::kTransactions.record_length, backup);
  RecordWriter second(dir + std::string(catalogue::kTransactions2.name),
                      catalogue::kTransactions2.record_length, backup);
  Progress progress("transactions", plan.record_count(0) + plan.record_count(1));
  std::string service_date, what, code, claim, link;
  // plan.next is indexed by file and then by record number, which starts at 1, so record is used
  // as the index without subtracting 1.
  for (std::uint32_t record = 1; record <= plan.record_count(0); ++record) {
    service_date = date(random);
    what = pick(kServices, random);
    link = link_text(plan.next[0][record]);
    // Charges are drawn in cents, 15.00 to 500.00 here. The second amount is drawn below charge +
    // 1, so it can equal the charge but not exceed it.
    const std::uint32_t charge = random.between(1500, 50000);
    first.write({str(service_date), num(static_cast<std::int16_t>(random.between(1000, 9999))),
                 str(what), dec(money(charge)), dec(money(random.below(charge + 1))), str(link),
                 num(static_cast<std::int16_t>(random.between(1, 20)))});
    progress.advance();
  }
  for (std::uint32_t record = 1; record <= plan.record_count(1); ++record) {
    service_date = date(random);
    what = pick(kDescriptions, random);
    code = pick(kInsurers, random);
    claim = "CL";
    append_digits(claim, random.below(100000000), 8);
    link = link_text(plan.next[1][record]);
    const std::uint32_t charge = random.between(1500, 90000);
    // The charge is split so that the two later amounts never add up to more than it: with a
    // charge of 10000 and insured at 8000, the last is 0 to 2000. The + 1 keeps the bound at 1 or
    // more when insured takes the whole charge.
    const std::uint32_t insured = random.below(charge + 1);
    second.write({str(service_date), str(what), str(code), dec(money(charge)), str(claim),
                  dec(money(insured)), dec(money(random.below(charge - insured + 1))), str(link),
                  num(static_cast<std::int16_t>(random.below(5)))});
    progress.advance();
  }
  first.commit();
  second.commit();
}

void write_status(const std::string& dir, const GenerateOptions& options, Backup& backup) {
  ReplacingFile file(dir + std::string(catalogue::kStatus.name));
  std::string line;
  // The status file is one line of text, not a fixed-length slot, so it bypasses RecordWriter. The
  // cast keeps the value because check_options has already limited the interval to 16 bits.
  const SlotValue values[] = {str(options.last_purge),
                              num(static_cast<std::int16_t>(options.interval))};
  krz::append_text_line(line, values);
  file.append(line);
  file.commit(&backup);
}

void write_handover(const std::string& dir, const std::string& program_dir,
                    const GenerateOptions& options, Backup& backup) {
  krz::PurgeCommonArea area;
  area.today_date() = krz::StringVar(options.today);
  area.program_dir() = krz::StringVar(program_dir);
  area.status_dir() = krz::StringVar(dir);
  area.data_dir() = krz::StringVar(dir);
  area.trans_dir() = krz::StringVar(dir);
  area.terminal_type() = krz::StringVar("ANSI");
  area.clear_screen_seq() = krz::StringVar("\x1b[2J");
  area.cursor_col_offset() = 1;
  area.cursor_row_offset() = 1;
  area.cursor_swap() = 0;
  const std::string handover = dir + krz::HandoverName().name();
  backup.keep(handover);
  try {
    krz::write_common(area, handover);
  } catch (const krz::RuntimeError& e) {
    throw ToolError(e.text());
  }
}

// Dates as krz judges them: a station generated with another would only be
// refused ("DT") by its first run.
void check_options(const GenerateOptions& options) {
  if (!krz::is_calendar_date(options.today)) {
    throw ToolError("--today is a date MMDDYY (month 1 to 12, a day of that month): " +
                    krz::quoted(options.today));
  }
  if (!krz::is_calendar_date(options.last_purge)) {
    throw ToolError("--last-purge is a date MMDDYY (month 1 to 12, a day of that month): " +
                    krz::quoted(options.last_purge));
  }
  // krz does not refuse such dates but counts days that make no sense.
  if (!options.last_purge_after_today &&
      purge_lies_after_today(options.last_purge, options.today)) {
    throw ToolError("--last-purge " + options.last_purge + " lies after --today " + options.today +
                    "; give --last-purge-after-today to make such a station on purpose");
  }
  if (options.interval < INT16_MIN || options.interval > INT16_MAX) {
    throw ToolError("--interval is a 16-bit integer");
  }
  if (options.transactions_per_patient < 1)
    throw ToolError("--transactions-per-patient is 1 or more");
}

// A station's files are never overwritten by accident.
void check_target(const std::string& dir, bool force) {
  if (force) return;
  // Finding one of these files is enough to refuse. The hand-over file is not among them, so one
  // that stands alone in the directory is replaced without --force, after being kept in the
  // backup.
  for (std::string_view name : {"PMAS", "DATES", "ACCOUNTS", "TRANSREC", "TRANSRC2", "IFKRZ"}) {
    if (fs::exists(dir + std::string(name))) {
      throw ToolError(dir + std::string(name) + " exists; give --force to replace the station");
    }
  }
}

// Puts dir's names as they stand on the disk: a file removed is gone after
// a power loss only once this has returned.
void flush_names(const std::string& dir) {
  try {
    krz::sync_parent_directory(dir + krz::PurgeJournal::kFileName);
  } catch (const krz::RuntimeError& e) {
    throw ToolError(e.text());
  }
}

// The files a station gathers while it is purged, which generate does not
// write: left beside new files they would be taken for theirs (an old
// journal would make the next krz "finish" a purge of another station). So
// their removal is on the disk before the first new file is put in place.
void remove_other_files(const std::string& dir, Backup& backup) {
  const std::string journal = krz::PurgeJournal::kFileName;
  const std::string names[] = {journal,
                               journal + krz::kReplacementSuffix,
                               std::string(catalogue::kNewTransactions.name),
                               std::string(catalogue::kNewTransactions2.name),
                               std::string(catalogue::kPointer.name),
                               std::string(catalogue::kBilling.name),
                               std::string(catalogue::kStatus.name) + krz::kReplacementSuffix,
                               std::string(krz::purge_log::kFileName),
                               std::string(krz::purge_log::kRotatedFileName)};
  bool removed = false;
  for (const std::string& name : names) {
    const std::string path = dir + name;
    if (!fs::exists(fs::symlink_status(path))) continue;
    backup.keep(path);
    if (krz::system_calls().unlink(path.c_str()) != 0) {
      throw ToolError("cannot remove " + path + ": " + krz::failure_reason(errno));
    }
    removed = true;
  }
  if (removed) flush_names(dir);
}

// The hand-over file names directories, which krz takes as they stand: a
// relative one would only work from where generate was run.
std::string absolute_prefix(const std::string& dir) {
  // Normalising works on the text alone and resolves no symbolic links: run from /work, "a/../st"
  // becomes "/work/st/". The final slash is required because callers build paths as dir + name.
  std::string absolute = fs::absolute(dir).lexically_normal().string();
  if (absolute.back() != '/') absolute += '/';
  return absolute;
}

// The station's files, in a directory that exists, under its lock.
void write_station(const std::string& dir, const GenerateOptions& options,
                   const StationPlan& plan) {
  const std::string program_dir =
      options.program_dir.empty() ? dir : fs::absolute(options.program_dir).string();
  Backup backup;
  remove_other_files(dir, backup);
  write_transactions(dir, plan, options.seed, backup);
  write_patients(dir, plan, options.seed, backup);
  write_status(dir, options, backup);
  write_handover(dir, program_dir, options, backup);
}

}  // namespace

int generate_command(const GenerateOptions& options) {
  check_options(options);
  // Planned before anything is made: a station refused leaves nothing behind.
  Random random(options.seed ^ kPlanStream);
  StationPlan plan = plan_station(options.patients, options.transactions_per_patient, random);
  wear_station(plan, options.wear, options.seed);
  check_target(absolute_prefix(options.dir), options.force);
  MadeDirectory made(options.dir);
  const std::string dir = absolute_prefix(options.dir);
  const bool lock_was_there = fs::exists(fs::symlink_status(dir + krz::StationLock::kFileName));
  {
    StationGuard lock(dir);
    try {
      write_station(dir, options, plan);
    } catch (...) {
      // Only what this command made: an existing station's lock stays.
      if (!lock_was_there) lock.remove_lock_file();
      throw;
    }
    // A fresh station has never been locked.
    lock.remove_lock_file();
  }
  made.keep();

  Output out;
  out.line(dir + ": " + std::to_string(options.patients) + " patients, " +
           std::to_string(plan.record_count(0)) + " + " + std::to_string(plan.record_count(1)) +
           " transactions (TRANSREC + TRANSRC2)");
  out.flush();
  return exit_status::kSuccess;
}

}  // namespace krzdata
