// Telling a mistyped command from the commands there are.
#include "unknown_command.hpp"

#include <algorithm>
#include <numeric>

namespace krzdata {
namespace {

// Names further off than this are not what the operator meant.
constexpr std::size_t kCloseEnough = 2;

std::optional<std::string> closest_name(const CLI::App& group, const std::string& word) {
  std::optional<std::string> best;
  std::size_t best_distance = kCloseEnough + 1;
  for (const CLI::App* command : group.get_subcommands({})) {
    const std::size_t distance = edit_distance(word, command->get_name());
    if (distance < best_distance) {
      best_distance = distance;
      best = command->get_name();
    }
  }
  return best;
}

std::string group_path(const CLI::App& group) {
  const CLI::App* parent = group.get_parent();
  return parent == nullptr ? group.get_name() : group_path(*parent) + " " + group.get_name();
}

}  // namespace

std::size_t edit_distance(const std::string& from, const std::string& to) {
  // Three rows of the table of distances between prefixes: two back for a swap.
  std::vector<std::size_t> before(to.size() + 1), previous(to.size() + 1), row(to.size() + 1);
  std::iota(previous.begin(), previous.end(), 0);
  for (std::size_t i = 1; i <= from.size(); ++i) {
    row[0] = i;
    for (std::size_t j = 1; j <= to.size(); ++j) {
      const std::size_t replaced = previous[j - 1] + (from[i - 1] == to[j - 1] ? 0 : 1);
      row[j] = std::min({previous[j] + 1, row[j - 1] + 1, replaced});
      if (i > 1 && j > 1 && from[i - 1] == to[j - 2] && from[i - 2] == to[j - 1]) {
        row[j] = std::min(row[j], before[j - 2] + 1);
      }
    }
    before.swap(previous);
    previous.swap(row);
  }
  return previous[to.size()];
}

std::optional<std::string> unknown_command(const CLI::App& app,
                                           const std::vector<std::string>& words) {
  const CLI::App* group = &app;
  for (const std::string& word : words) {
    // An option is the parser's to judge; a command's own words are its arguments.
    if (word.empty() || word[0] == '-') return std::nullopt;
    const CLI::App* command = nullptr;
    for (const CLI::App* candidate : group->get_subcommands({})) {
      if (candidate->get_name() == word) command = candidate;
    }
    if (command == nullptr) {
      const std::optional<std::string> meant = closest_name(*group, word);
      return group_path(*group) + ": unknown command '" + word + "'" +
             (meant ? " (did you mean '" + *meant + "'?)" : std::string());
    }
    if (command->get_subcommands({}).empty()) return std::nullopt;
    group = command;
  }
  return std::nullopt;
}

}  // namespace krzdata
