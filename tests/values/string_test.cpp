// Tests of the string operations: assignment and the ownership of
// temporaries, substrings, comparison, joining and the integer conversions.
#include <gtest/gtest.h>

#include "error_of.hpp"

#include <climits>
#include <cstdint>
#include <string>
#include <utility>

#include "values/runtime_error.hpp"
#include "values/string_value.hpp"

namespace krz {
namespace {

// ---------------------------------------------------------------------------
// Assignment and ownership
// ---------------------------------------------------------------------------

TEST(StringBlock, TemporaryIsTakenOverByLet) {
  // The block's address is noted before the move, because the handle gives the block away in
  // rt_let. Equal addresses afterwards show that the variable holds the very block of the
  // temporary; the cleared mark shows that it is now an ordinary variable's block.
  TempString temporary = make_temp("PMAS");
  const StringValue* block = temporary.get();
  StringVar variable("old value");
  rt_let(variable, std::move(temporary));
  EXPECT_EQ(variable.get(), block) << "a temporary is taken over, not copied";
  EXPECT_FALSE(variable.get()->is_temporary());
  EXPECT_EQ(variable.view(), "PMAS");
}

// Both sources here stay with their owners, so the target has to get a block of its own. The
// address check shows this for the variable; the constant is only checked to keep its text.
TEST(StringBlock, BorrowedStringIsCopiedByLet) {
  StringVar source("0000000");
  const StringValue* source_block = source.get();
  StringVar target;
  rt_let(target, source);
  EXPECT_NE(target.get(), source_block);
  EXPECT_EQ(target.view(), "0000000");
  EXPECT_EQ(source.get(), source_block);
  EXPECT_EQ(source.view(), "0000000");

  ConstString end("END");
  rt_let(target, end);
  EXPECT_EQ(target.view(), "END");
  EXPECT_EQ(end.view(), "END");
}

// Source and target are one block here. Were the target's old block released before the source is
// read, the text would be gone before it could be copied.
TEST(StringBlock, LetOfItselfKeepsTheText) {
  StringVar variable("TRANSREC");
  rt_let(variable, variable);
  EXPECT_EQ(variable.view(), "TRANSREC");
}

// An empty variable has one form, the null block, whichever way the emptiness arrives: a null
// source, an empty temporary or an empty variable. The variable is filled again before each of
// these, so that a null left by the step before cannot pass for the result.
TEST(StringBlock, LetOfAnEmptyStringEmptiesTheVariable) {
  StringVar variable("X");
  rt_let(variable, nullptr);
  EXPECT_EQ(variable.get(), nullptr);

  rt_let(variable, make_temp("Y"));
  rt_let(variable, make_temp(""));
  EXPECT_EQ(variable.get(), nullptr);

  rt_let(variable, make_temp("Z"));
  StringVar empty;
  rt_let(variable, empty);
  EXPECT_EQ(variable.get(), nullptr);
}

// A part as long as the variable's text goes into the variable's own block,
// even from that block; any other part gives the variable a block of its own.
TEST(StringBlock, LetOfAPartKeepsTheBlockWhenTheLengthIsTheSame) {
  // Positions 1 to 7 of the text are "0000012", seven characters like the "1000003" they replace,
  // so the address of the block must not change.
  StringVar text("0000012END");
  StringVar link("1000003");
  const StringValue* block = link.get();
  rt_let_part(link, mid_view(text.view(), 1, 7));
  EXPECT_EQ(link.view(), "0000012");
  EXPECT_EQ(link.get(), block);

  // Ten characters are asked for from position 2, but only nine exist, so the length changes from
  // 10 to 9 and a new block is due. The part lies in the old block, which therefore has to last
  // until the copy is made.
  rt_let_part(text, mid_view(text.view(), 2, 10));  // overlapping, shorter
  EXPECT_EQ(text.view(), "000012END");
  StringVar own("ABCDEFG");
  rt_let_part(own, own.view());
  EXPECT_EQ(own.view(), "ABCDEFG");

  // Three characters replace seven, so the variable gets another block, and that block must not
  // carry the mark of a temporary. A part of length 0 then leaves the null block.
  rt_let_part(link, right_view(text.view(), 3));
  EXPECT_EQ(link.view(), "END");
  EXPECT_FALSE(link.get()->is_temporary());
  rt_let_part(link, left_view(text.view(), 0));
  EXPECT_EQ(link.get(), nullptr);
}

// The array is changed after the assignment: the variable still begins with C, so it holds its own
// copy and not a pointer into the caller's buffer.
TEST(StringBlock, LetTextCopiesTheTextAndTakesNullAsEmpty) {
  StringVar variable;
  char text[] = "C:\\DATA\\";
  rt_let_text(variable, text);
  text[0] = 'D';
  EXPECT_EQ(variable.view(), "C:\\DATA\\");
  EXPECT_FALSE(variable.get()->is_temporary());
  rt_let_text(variable, nullptr);
  EXPECT_TRUE(variable.empty());
}

// A variable passed to operations stays its owner's: were it released here,
// the sanitizer would report the variable's own free as a double release.
TEST(StringBlock, VariablePassedToOperationsIsUntouched) {
  // One variable is given twice to a single call and used again by the later ones, so a release by
  // any of them would also spoil the next. Its text has no leading number, hence the 0 from
  // str_to_int.
  StringVar variable("ABCDEF");
  const StringValue* block = variable.get();
  TempString a = rt_concat(variable, variable);
  TempString b = rt_mid(variable, 2, 3);
  TempString c = str_concat_n(variable, make_temp("-"), variable);
  EXPECT_EQ(str_to_int(variable), 0);
  EXPECT_EQ(rt_str_eq(variable, variable), -1);
  EXPECT_EQ(variable.get(), block);
  EXPECT_EQ(variable.view(), "ABCDEF");
  EXPECT_EQ(a.view(), "ABCDEFABCDEF");
  EXPECT_EQ(b.view(), "BCD");
  EXPECT_EQ(c.view(), "ABCDEF-ABCDEF");
}

// Every temporary below is consumed by the operation it is handed to; one not
// released would show as a leak under the sanitizer.
TEST(StringBlock, TemporariesAreConsumedByTheOperation) {
  // A view taken from an unnamed result is valid here because the result lives until the end of
  // the full expression, and the comparison is part of that expression.
  EXPECT_EQ(rt_concat(make_temp("AB"), make_temp("CD")).view(), "ABCD");
  EXPECT_EQ(rt_left(make_temp("ABCD"), 2).view(), "AB");
  EXPECT_EQ(rt_right(make_temp("ABCD"), 2).view(), "CD");
  EXPECT_EQ(rt_mid(make_temp("ABCD"), 2, 2).view(), "BC");
  EXPECT_EQ(rt_str_ne(make_temp("A"), make_temp("B")), -1);
  EXPECT_EQ(str_to_int(make_temp("42")), 42);
  // Pairs are read from the low end: 11 takes the string "AB", then 10 takes the code of C.
  EXPECT_EQ(rt_join(0b10'11, {make_temp("AB"), 'C'}).view(), "ABC");
  TempString nested = str_concat_n(rt_left(make_temp("0112"), 2), make_temp("/"), make_temp("93"));
  EXPECT_EQ(nested.view(), "01/93");
}

// A result is a real block even when it has no characters, unlike an empty variable, whose block
// is null. The zero byte stands just past the counted characters and is not part of the size.
TEST(StringBlock, ResultsAreTemporariesEndingInAZeroByte) {
  TempString results[] = {rt_concat(nullptr, nullptr), rt_mid(nullptr, 1, 1), rt_chr('A'),
                          str_from_int(12), str_concat_n(nullptr, nullptr)};
  for (const TempString& result : results) {
    ASSERT_NE(result.get(), nullptr);
    EXPECT_TRUE(result.get()->is_temporary());
    EXPECT_EQ(result.get()->chars()[result.size()], '\0');
  }
}

// ---------------------------------------------------------------------------
// Substrings
// ---------------------------------------------------------------------------

struct MidCase {
  int start;
  int length;
  const char* expected;
};

// The start counts from 1, and the length is measured from the start even where that lies before
// the text. Start 0 with length 3 covers positions 0, 1 and 2, of which 1 and 2 exist: "AB". Start
// -5 with length 8 ends at position 2 and gives "AB" too. The INT_MAX and INT_MIN rows hold sums
// of start and length that an int cannot represent.
TEST(StringOps, MidTakesTheCharactersThatExist) {
  const MidCase cases[] = {
      {1, 3, "ABC"},
      {3, 2, "CD"},
      {6, 5, "FG"},
      {7, 1, "G"},
      {8, 1, ""},
      {0, 3, "AB"},
      {-5, 3, ""},
      {-5, 8, "AB"},
      {2, 0, ""},
      {2, -1, ""},
      {1, INT_MAX, "ABCDEFG"},
      {INT_MAX, INT_MAX, ""},
      {INT_MIN, INT_MAX, ""},
      {INT_MIN, INT_MIN, ""},
  };
  StringVar text("ABCDEFG");
  for (const MidCase& c : cases) {
    EXPECT_EQ(rt_mid(text, c.start, c.length).view(), c.expected)
        << "start " << c.start << ", length " << c.length;
  }
  EXPECT_EQ(rt_mid(nullptr, 1, 5).view(), "");
}

struct EndCase {
  int n;
  const char* left;
  const char* right;
};

TEST(StringOps, LeftAndRightGiveAllWhenShorterAndNothingForNoCount) {
  const EndCase cases[] = {
      {3, "ABC", "EFG"}, {7, "ABCDEFG", "ABCDEFG"}, {99, "ABCDEFG", "ABCDEFG"}, {0, "", ""},
      {-1, "", ""},      {INT_MIN, "", ""},
  };
  StringVar text("ABCDEFG");
  for (const EndCase& c : cases) {
    EXPECT_EQ(rt_left(text, c.n).view(), c.left) << c.n;
    EXPECT_EQ(rt_right(text, c.n).view(), c.right) << c.n;
  }
  EXPECT_EQ(rt_left(nullptr, 3).view(), "");
  EXPECT_EQ(rt_right(nullptr, 3).view(), "");
}

// ---------------------------------------------------------------------------
// Comparison, characters, joining
// ---------------------------------------------------------------------------

struct CompareCase {
  // The texts are std::string and not char pointers, so that a zero byte inside one does not end
  // it.
  std::string a;
  std::string b;
  bool equal;
};

// True is -1 and false is 0. The two texts with a zero byte differ only in the third character, so
// a comparison that stopped at the zero byte would call them equal.
TEST(StringOps, ComparisonIsOfWholeTextsAsTruthValues) {
  const CompareCase cases[] = {
      {"END", "END", true},
      {"END", "END ", false},
      {"", "", true},
      {"A", "B", false},
      {std::string("A\0B", 3), std::string("A\0C", 3), false},
      {"abc", "ABC", false},
  };
  for (const CompareCase& c : cases) {
    StringVar a(c.a);
    StringVar b(c.b);
    EXPECT_EQ(rt_str_eq(a, b), c.equal ? -1 : 0) << c.a << " / " << c.b;
    EXPECT_EQ(rt_str_ne(a, b), c.equal ? 0 : -1) << c.a << " / " << c.b;
  }
  StringVar empty("");
  EXPECT_EQ(rt_str_eq(nullptr, empty), -1) << "0 is the empty string";
  EXPECT_EQ(rt_str_eq(nullptr, make_temp("X")), 0);
}

// 0x141 is 321, and its low eight bits are 0x41, the letter A. Code 0 gives a string of one zero
// byte, which is not the empty string.
TEST(StringOps, ChrKeepsTheLowEightBits) {
  EXPECT_EQ(rt_chr('A').view(), "A");
  EXPECT_EQ(rt_chr(0x141).view(), "A");
  EXPECT_EQ(rt_chr(0).view(), std::string(1, '\0'));
  EXPECT_EQ(rt_chr(255).view(), std::string(1, '\xFF'));
}

TEST(StringOps, JoinPutsCodesAndStringsInOrder) {
  // Pairs, lowest first: code (10), string (11), code (10), string (11).
  const std::uint16_t pattern = 0b11'10'11'10;
  StringVar row("12");
  // The expected literal is in two pieces because a hexadecimal escape takes in every hex digit
  // that follows: joined, the 12 would become part of the escape.
  EXPECT_EQ(rt_join(pattern, {27, row, ';', make_temp("40H")}).view(),
            "\x1B"
            "12;40H");
  EXPECT_EQ(rt_join(0b10, {0x1B}).view(), "\x1B");
  EXPECT_EQ(rt_join(0, {}).view(), "");
}

// The death is expected only in builds without NDEBUG; with it, the macro just runs the statement.
TEST(StringOpsDeathTest, JoinRefusesAPatternThatDoesNotMatchThePieces) {
  StringVar text("X");
  // A string announced where a code is given, and a pattern naming a piece
  // that is not there: both are faults of the calling code.
  EXPECT_DEBUG_DEATH(rt_join(0b11, {65}), "pattern");
  EXPECT_DEBUG_DEATH(rt_join(0b10'11, {text}), "pattern");
}

// ---------------------------------------------------------------------------
// Integer to text and back
// ---------------------------------------------------------------------------

TEST(StringConversion, FromIntGivesDigitsWithoutFill) {
  // The row -32768 matters because its magnitude, 32768, does not fit in 16 bits: the digits
  // cannot come from a negation in that width.
  const std::pair<std::int16_t, const char*> cases[] = {
      {0, "0"},     {7, "7"},         {10, "10"},         {-1, "-1"},
      {-10, "-10"}, {32767, "32767"}, {-32768, "-32768"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(str_from_int(value).view(), text) << value;
}

// Blanks and tabs in front are skipped, one sign may follow, and the digits must come directly
// after it; the first other character ends the number. Wrapping keeps the low 16 bits: 65537 -
// 65536 is 1. The long row of nines is one less than a power of ten that 65536 divides, so it
// wraps to -1.
TEST(StringConversion, ToIntReadsTheLeadingNumber) {
  const std::pair<const char*, std::int16_t> cases[] = {
      {"", 0},
      {"12AB", 12},
      {" 7", 7},
      {"-3", -3},
      {"+45", 45},
      {"ABC", 0},
      {"-", 0},
      {"- 3", 0},
      {"--3", 0},
      {"\t 08", 8},
      {"1 2", 1},
      {"32767", 32767},
      {"-32768", -32768},
      {"000000012", 12},
      // Beyond the integer range the value wraps in 16 bits.
      {"32768", -32768},
      {"65536", 0},
      {"65537", 1},
      {"99999999999999999999", -1},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(str_to_int(make_temp(text)), value) << text;
  EXPECT_EQ(str_to_int(nullptr), 0);
}

TEST(StringConversion, ToIntStopsAtAnEmbeddedZeroByte) {
  // The literal is split so that the 3 and 4 are not read as part of the octal escape. The length
  // 5 is given because a plain char pointer would end at the zero byte.
  EXPECT_EQ(str_to_int(make_temp(std::string("12\0"
                                             "34",
                                             5))),
            12);
}

// ---------------------------------------------------------------------------
// Concatenation of a counted list
// ---------------------------------------------------------------------------

TEST(StringConcat, JoinsThePiecesInOrderSkippingEmptyOnes) {
  StringVar account("A1");
  ConstString separator("|");
  EXPECT_EQ(str_concat_n(account, separator, make_temp("B2")).view(), "A1|B2");
  // The null piece and the empty temporary add nothing, and the variable and the constant can be
  // used again after the call before.
  EXPECT_EQ(str_concat_n(make_temp("1"), nullptr, make_temp(""), account, separator, make_temp("6"))
                .view(),
            "1A1|6");
  TempString empty = str_concat_n(nullptr, make_temp(""));
  ASSERT_NE(empty.get(), nullptr) << "all-empty pieces still give a temporary";
  EXPECT_EQ(empty.size(), 0u);
}

TEST(StringConcat, LongestTextIs16380Characters) {
  // Twice 8190 is 16380, the longest join allowed. One more character raises the error wherever it
  // stands in the list, and the join of plain views keeps the same limit.
  StringVar half(std::string(8190, 'x'));
  EXPECT_EQ(str_concat_n(half, half).size(), 16380u);
  EXPECT_EQ(error_of([&] { str_concat_n(half, half, make_temp("y")); }), codes::kStringTooLong);
  EXPECT_EQ(error_of([&] { str_concat_n(half, make_temp("y"), half); }), codes::kStringTooLong);
  EXPECT_EQ(str_concat_parts({half.view(), half.view()}).size(), 16380u);
  EXPECT_EQ(error_of([&] {
              str_concat_parts({half.view(), "y", half.view()});
            }),
            codes::kStringTooLong);
}

TEST(StringConcat, PartsJoinInOrder) {
  StringVar text("0000012END");
  EXPECT_EQ(str_concat_parts({left_view(text.view(), 2), "|", right_view(text.view(), 3)}).view(),
            "00|END");
  EXPECT_EQ(str_concat_parts({}).size(), 0u);
}

// Texts are copied in words up to 16 characters and by the library beyond:
// every length on both sides of each way, into a variable's own block and
// into a join, and a variable given its own text.
TEST(StringConcat, TextsOfEveryShortLengthAreCopiedWhole) {
  // Forty different characters, A to h, so that a byte lost, doubled or shifted in a copy changes
  // the text.
  std::string all;
  for (int c = 0; c < 40; ++c) all += static_cast<char>('A' + c);
  for (std::size_t length = 0; length <= 33; ++length) {
    SCOPED_TRACE(length);
    const std::string text = all.substr(0, length);
    // The last characters of the row, as many as the text has: the equal length sends the copy
    // into the variable's own block. For length 3 they are "fgh" against "ABC", so a copy that did
    // nothing would show.
    const std::string other = all.substr(40 - length);
    StringVar variable(other);
    rt_let_part(variable, text);
    EXPECT_EQ(variable.view(), text);
    // Source and destination are now the same bytes, at each length in turn.
    rt_let_part(variable, variable.view());
    EXPECT_EQ(variable.view(), text);
    EXPECT_EQ(str_concat_parts({text, "|", other}).view(), text + "|" + other);
  }
}

// 16,381 characters would fit the header's count, but joining stops at 16,380;
// the temporaries are still released (a leak under the sanitizer otherwise).
TEST(StringConcat, TooLongLeavesTheVariablesAndReleasesTheTemporaries) {
  StringVar big(std::string(16000, 'a'));
  const StringValue* block = big.get();
  // 380 and 16000 make exactly 16380, so only the last piece goes over the limit, after the others
  // have been accepted.
  EXPECT_EQ(error_of([&] { str_concat_n(make_temp(std::string(380, 'b')), big, make_temp("c")); }),
            codes::kStringTooLong);
  EXPECT_EQ(big.get(), block);
  EXPECT_EQ(big.size(), 16000u);
  // Here the first piece alone is beyond the limit of a join, although a temporary of that length
  // can be made.
  EXPECT_EQ(error_of([&] { str_concat_n(make_temp(std::string(16383, 'd')), big); }),
            codes::kStringTooLong);
}

}  // namespace
}  // namespace krz
