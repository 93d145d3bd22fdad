// Outside text in messages: what reaches the terminal is printable ASCII
// whatever the bytes were, and tells them exactly.
#include <gtest/gtest.h>

#include <string>

#include "values/quoted.hpp"

namespace krz {
namespace {

struct QuoteCase {
  std::string text;
  std::string shown;
};

TEST(QuotedText, EscapesEverythingThatIsNotPlainPrintable) {
  const QuoteCase cases[] = {
      {"", "\"\""},
      {"0000012", "\"0000012\""},
      {" ~", "\" ~\""},
      {"\x1b[2J", "\"\\x1B[2J\""},
      {std::string("a\0b", 3), "\"a\\x00b\""},
      {"\x7f\x80\xff", "\"\\x7F\\x80\\xFF\""},
      {"say \"END\"", "\"say \\x22END\\x22\""},  // a quote cannot end the text early
      {"C:\\x41", "\"C:\\x5Cx41\""},             // nor a backslash forge an escape
      {"\n\t\r", "\"\\x0A\\x09\\x0D\""},
  };
  for (const QuoteCase& c : cases) EXPECT_EQ(krz::quoted(c.text), c.shown) << c.shown;
}

TEST(QuotedText, CutsALongTextAfterItsLimit) {
  const std::string limit(kMostQuotedCharacters, 'a');
  EXPECT_EQ(krz::quoted(limit), "\"" + limit + "\"");
  EXPECT_EQ(krz::quoted(limit + "b"), "\"" + limit + "\"...");
  // The limit counts bytes read, not characters shown.
  EXPECT_EQ(krz::quoted(std::string(kMostQuotedCharacters + 1, '\x1b')).size(),
            kMostQuotedCharacters * 4 + 5);
}

TEST(QuotedText, TerminalSafeLeavesQuotedPartsAsTheyAre) {
  const std::string message = "the link " + krz::quoted("\x1b]0;x\x07") + " names nothing";
  EXPECT_EQ(terminal_safe(message), message);
  EXPECT_EQ(terminal_safe("cannot open /st\x1b[2J/PMAS\xc3\xa9"),
            "cannot open /st\\x1B[2J/PMAS\\xC3\\xA9");
}

}  // namespace
}  // namespace krz
