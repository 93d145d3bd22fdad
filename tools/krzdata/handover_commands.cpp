// krzdata handover show / write: the station's hand-over file as JSON, read
// without deleting it, and written from JSON by the suite's own writer.
#include <iostream>

#include "commands.hpp"
#include "handover_json.hpp"
#include "handover_read.hpp"
#include "output.hpp"
#include "tool_error.hpp"
#include "values/runtime_error.hpp"

namespace krzdata {

int handover_show_command(const std::string& path) {
  krz::CommonArea area;
  std::string go_program;
  read_handover(path, area, go_program);
  Output out;
  out.line(common_to_json(area, go_program).dump(2));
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
  krz::CommonArea area;
  common_from_json(input, area);
  try {
    krz::write_common(area, path);
  } catch (const krz::RuntimeError& e) {
    throw ToolError(e.text());
  }
  return exit_status::kSuccess;
}

}  // namespace krzdata
