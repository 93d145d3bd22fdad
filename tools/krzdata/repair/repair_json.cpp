// The repair plan's lines as JSON objects.
#include "repair_json.hpp"

#include <nlohmann/json.hpp>

#include "shared/json_values.hpp"

namespace krzdata {
namespace {

using nlohmann::ordered_json;

// ordered_json writes keys in the order they were inserted, so setting action here, before the
// callers add their own keys, keeps it first on the line. An empty file leaves that key out, as
// left_json needs.
ordered_json line_of(const char* action, std::string_view file) {
  ordered_json line = ordered_json::object();
  line["action"] = action;
  if (!file.empty()) line["file"] = std::string(file);
  return line;
}

}  // namespace

std::string salvage_json(const Salvage& s) {
  ordered_json line = line_of("salvage", s.file);
  line["record"] = s.record;
  line["record_length"] = s.record_length;
  line["offset"] = s.offset;
  line["bytes"] = s.bytes;
  line["values_whole"] = s.values_whole;
  // dump throws on a string that is not valid UTF-8, so text that may carry raw bytes of the files
  // is converted first.
  line["why"] = bytes_to_utf8(s.why);
  return line.dump();
}

std::string change_json(const Change& c) {
  ordered_json line = line_of("change", c.file);
  line["record"] = c.record;
  line["field"] = std::string(c.field.name);
  line["old"] = bytes_to_utf8(c.old_value);
  line["new"] = bytes_to_utf8(c.new_value);
  line["why"] = bytes_to_utf8(c.why);
  return line.dump();
}

std::string cut_off_json(const CutOff& c) {
  ordered_json line = line_of("cut_off", c.file);
  line["records"] = c.records;
  line["patient"] = c.patient;
  // Follows the flag set at planning, whether the station keeps an archive; the records are still
  // in the file when this line is written.
  line["next_full_purge"] = c.archived ? "archives" : "drops";
  return line.dump();
}

std::string left_json(const std::string& defect) {
  ordered_json line = line_of("left", {});
  line["defect"] = bytes_to_utf8(defect);
  return line.dump();
}

}  // namespace krzdata
