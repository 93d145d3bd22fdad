// Refusing a member given twice, as the parser reads each key.
#include "strict_json.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "tool_error.hpp"
#include "values/quoted.hpp"

namespace krzdata {
namespace {

using nlohmann::json;

// The members read so far of each object still open, the innermost last.
// An object has a few dozen members at most, so a list is searched.
class MemberCheck {
 public:
  bool operator()(int /*depth*/, json::parse_event_t event, const json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
        open_.emplace_back();
        break;
      case json::parse_event_t::object_end:
        open_.pop_back();
        break;
      case json::parse_event_t::key:
        take(parsed.get_ref<const std::string&>());
        break;
      default:
        break;
    }
    return true;  // every value is kept
  }

 private:
  void take(const std::string& key) {
    std::vector<std::string>& members = open_.back();
    if (std::find(members.begin(), members.end(), key) != members.end()) {
      throw ToolError("member " + krz::quoted(key) + " is given twice" + where());
    }
    members.push_back(key);
  }

  // The member of the enclosing object whose value holds the object being
  // read (directly or as an element of its array): its last one read.
  std::string where() const {
    if (open_.size() < 2) return "";
    const std::vector<std::string>& enclosing = open_[open_.size() - 2];
    return " (in " + krz::quoted(enclosing.back()) + ")";
  }

  std::vector<std::vector<std::string>> open_;
};

}  // namespace

json parse_strict_json(std::string_view text) {
  MemberCheck check;
  return json::parse(text, [&check](int depth, json::parse_event_t event, json& parsed) {
    return check(depth, event, parsed);
  });
}

}  // namespace krzdata
