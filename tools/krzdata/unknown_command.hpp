// A command name krzdata does not know, found before the command line is
// parsed: the parser alone would only say that a command is required, and
// an operator who typed "chek" wants to hear which one was meant.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <vector>

namespace krzdata {

// The error line for the first word of the command line that should name a
// command of the group it stands in and names none: "krzdata: unknown
// command 'chek' (did you mean 'check'?)", the suggestion only when one
// name is close. None when every command word is known.
std::optional<std::string> unknown_command(const CLI::App& app,
                                           const std::vector<std::string>& words);

// The edits (a character inserted, removed, replaced, or two neighbours
// swapped) that turn one word into the other.
std::size_t edit_distance(const std::string& from, const std::string& to);

}  // namespace krzdata
