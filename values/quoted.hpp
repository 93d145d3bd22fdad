// Text from outside the program (a file's bytes, a name, a date typed in)
// made safe for a message: whatever a station file holds, it cannot send
// control sequences to the operator's terminal, and what was read can be
// told exactly from the message.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace krz {

// How many characters of a text a message shows before it is cut.
inline constexpr std::size_t kMostQuotedCharacters = 40;

// The text in double quotes: printable ASCII as it stands; a control
// character, a byte from 0x80 on, a double quote and a backslash as \xNN
// (two capital hex digits). After kMostQuotedCharacters the text is cut and
// "..." follows the closing quote. Called with a std::string where
// <iomanip> is in sight, it is written krz::quoted, so that the stream
// manipulator of that name is not found instead.
std::string quoted(std::string_view text);

// A whole message made safe for the terminal by the same escape, where its
// outside parts were already quoted: only bytes that are no printable ASCII
// are escaped, so quotes and escapes already in it read as they were.
std::string terminal_safe(std::string_view message);

}  // namespace krz
