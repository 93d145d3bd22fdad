// krzdata handover show / write: the station's hand-over file as JSON, read
// by the suite's own parser, and written from JSON by the suite's own writer.
#include <iostream>

#include "commands.hpp"
#include "handover_json.hpp"
#include "linkage/handover_parser.hpp"
#include "mapped_file.hpp"
#include "output.hpp"
#include "tool_error.hpp"
#include "values/runtime_error.hpp"

namespace krzdata {

// Parses the file's bytes without loading it: the loader deletes the file
// after reading it, which is right for a program that starts, never for a
// look at a station. A damaged file fails with the parser's "CC" text.
int handover_show_command(const std::string& path) {
  const MappedFile file(path);
  krz::PurgeCommonArea area;
  const krz::StringVar go_program = krz::parse_handover(file.bytes(), area, path);
  Output out;
  out.line(common_to_json(area, std::string(go_program.view())).dump(2));
  out.flush();
  return exit_status::kSuccess;
}

int handover_write_command(const std::string& path) {
  nlohmann::json input;
  try {
    input = nlohmann::json::parse(std::cin);
  } catch (const nlohmann::json::exception& e) {
    // Any refusal of the parser (a syntax error, a number beyond its range).
    throw ToolError(std::string("standard input is not JSON: ") + e.what());
  }
  krz::PurgeCommonArea area;
  common_from_json(input, area);
  try {
    krz::write_common(area, path);
  } catch (const krz::RuntimeError& e) {
    throw ToolError(e.text());
  }
  return exit_status::kSuccess;
}

}  // namespace krzdata
