// JSON read as krzdata's input must be: every object gives each of its
// members once. The parser alone keeps the last of a repeated member without
// a word, so a line giving "values" twice would load the second and drop the
// first.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace krzdata {

// The JSON value text holds. A syntax error (or a number beyond the parser's
// range) raises the parser's json::exception; a member given twice in any
// object raises ToolError naming it and, below the top level, the member
// whose value holds that object.
nlohmann::json parse_strict_json(std::string_view text);

}  // namespace krzdata
