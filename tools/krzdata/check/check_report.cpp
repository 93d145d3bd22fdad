// check's findings as lines or as JSON objects.
#include "check_report.hpp"

#include <nlohmann/json.hpp>

#include "shared/json_values.hpp"

namespace krzdata {
namespace {

using nlohmann::ordered_json;

// Must stay letter for letter what refusal_line() in krz_refusals.cpp puts in front: with another
// lead finding_line() would fall to its else branch and report "krz refuses the station" as who,
// without a code.
constexpr std::string_view kRefusalLead = "krz refuses the station: ";

// Texts may carry a record's bytes: each byte stands as its code point.
std::string text(std::string_view bytes) {
  // The JSON library's dump() throws on a string that is not valid UTF-8, so a finding's texts
  // pass through here before they go into an object.
  return bytes_to_utf8(bytes);
}

// An empty file name and record 0 mean that the defect names none; they become null rather than
// being left out, so that a script finds the same keys in each finding of the walk.
ordered_json finding(std::string_view kind, const krz::StationDefect& d) {
  ordered_json line;
  line["kind"] = kind;
  line["who"] = text(d.who);
  line["what"] = text(d.what);
  line["pmas_record"] = d.pmas_record;
  line["file"] = d.file.empty() ? ordered_json(nullptr) : ordered_json(text(d.file));
  line["record"] = d.record == 0 ? ordered_json(nullptr) : ordered_json(d.record);
  return line;
}

// "krz refuses the station: DT: ..." as who "krz" and its code; any other
// line as the name before its first ": " and the rest. Such a finding is
// of no one record.
ordered_json finding_line(std::string_view kind, std::string_view line) {
  ordered_json json;
  json["kind"] = kind;
  if (line.substr(0, kRefusalLead.size()) == kRefusalLead) {
    const std::string_view rest = line.substr(kRefusalLead.size());
    json["who"] = "krz";
    json["code"] = text(rest.substr(0, 2));
    // Skips the two letters of the code and the ": " after them: "DT: text" gives code "DT" and
    // what "text". The guard keeps substr from throwing when fewer than four characters follow the
    // lead; what is then empty.
    json["what"] = text(rest.substr(rest.size() > 4 ? 4 : rest.size()));
  } else {
    // Split at the first ": ", so a later one stays in what. A line without any has an empty who
    // and is kept whole.
    const std::size_t colon = line.find(": ");
    json["who"] = colon == std::string_view::npos ? "" : text(line.substr(0, colon));
    json["what"] = text(colon == std::string_view::npos ? line : line.substr(colon + 2));
  }
  json["pmas_record"] = nullptr;
  json["file"] = nullptr;
  json["record"] = nullptr;
  return json;
}

}  // namespace

void CheckReport::note(const std::string& line) {
  if (!json_) {
    out_.line(line);
    return;
  }
  ordered_json json;
  json["kind"] = "note";
  json["what"] = text(line);
  out_.line(json.dump());
}

void CheckReport::defect(const krz::StationDefect& d) {
  out_.line(json_ ? finding("defect", d).dump() : d.who + ": " + d.what);
}

void CheckReport::notice(const krz::StationDefect& d) {
  out_.line(json_ ? finding("notice", d).dump() : "notice: " + d.who + ": " + d.what);
}

void CheckReport::defect_line(const std::string& line) {
  out_.line(json_ ? finding_line("defect", line).dump() : line);
}

void CheckReport::notice_line(const std::string& line) {
  out_.line(json_ ? finding_line("notice", line).dump() : "notice: " + line);
}

void CheckReport::verdict(const std::string& line, std::size_t defects, std::size_t notices,
                          const std::optional<WalkCounts>& walk, bool interrupted) {
  if (!json_) {
    out_.line(line);
    return;
  }
  ordered_json json;
  // Notices do not count against the station: with 0 defects and 3 notices the verdict is still
  // "sound". The worded line is not part of the JSON object.
  json["verdict"] = defects == 0 ? "sound" : "defects";
  json["defects"] = defects;
  json["notices"] = notices;
  json["interrupted"] = interrupted;
  json["walked"] = walk.has_value();
  // Without a walk the counts are left out rather than given as 0, which would read as an empty
  // station; "walked" tells a script which case it has.
  if (walk) {
    const krz::VerificationSummary& s = walk->summary;
    json["patients"] = s.patients;
    json["deleted"] = s.deleted;
    json["without_transactions"] = s.chainless;
    json["chains"] = s.chains;
    json["reachable"] = s.reachable;
    json["unreachable"] = walk->transactions - s.reachable;
  }
  out_.line(json.dump());
}

}  // namespace krzdata
