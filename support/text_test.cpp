#include "support/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "support/platform.h"

namespace {

using namespace std::string_literals;

constexpr std::int32_t kMin32 = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax32 = std::numeric_limits<std::int32_t>::max();

TEST(TextTest, LeftAndRightReadTheCountAsUnsigned16Bit) {
  struct Row {
    std::string text;
    std::int32_t n;
    std::string left;
    std::string right;
  };
  const std::vector<Row> rows = {
      {"abc", 2, "ab", "bc"}, {"abc", 5, "abc", "abc"},  {"abc", 3, "abc", "abc"},
      {"abc", 0, "", ""},     {"abc", -1, "abc", "abc"}, {"abc", -65535, "a", "c"},
      {"abc", 65536, "", ""}, {"abc", 65537, "a", "c"},  {"", 1, "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("\"" + row.text + "\", n " + std::to_string(row.n));
    EXPECT_EQ(LeftText(row.text, row.n), row.left);
    EXPECT_EQ(RightText(row.text, row.n), row.right);
  }
}

TEST(TextTest, MidTextClipsAndRefusesStartsOutsideTheText) {
  struct Row {
    std::string text;
    std::int32_t start;
    std::int32_t n;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"abc", 0, 1, ""},  {"abc", 2, 32767, "bc"}, {"abc", 1, 1, "a"}, {"abc", 3, 1, "c"},
      {"abc", 3, 5, "c"}, {"abc", 4, 1, ""},       {"abc", -1, 1, ""}, {"abc", 2, -1, "bc"},
      {"abc", 1, 0, ""},  {"abc", 65537, 1, "a"},  {"", 1, 1, ""},     {"abcdef", 2, 3, "bcd"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("\"" + row.text + "\", start " + std::to_string(row.start) + ", n " +
                 std::to_string(row.n));
    EXPECT_EQ(MidText(row.text, row.start, row.n), row.expected);
  }
}

TEST(TextTest, BlanksAndByteChar) {
  EXPECT_EQ(Blanks(3), "   ");
  EXPECT_EQ(Blanks(0), "");
  EXPECT_EQ(Blanks(-5), "");
  EXPECT_EQ(ByteChar(13), "\r");
  EXPECT_EQ(ByteChar(10), "\n");
  EXPECT_EQ(ByteChar(0), "\0"s);
  EXPECT_EQ(ByteChar(256 + 65), "A");
  EXPECT_EQ(ByteChar(-1), "\xFF");
}

TEST(TextTest, CompareTextIsUnsignedBytewiseThenShorterFirst) {
  struct Row {
    std::string a;
    std::string b;
    int expected;
  };
  const std::vector<Row> rows = {
      {"abc", "abc", 0}, {"abc", "abd", -1}, {"abd", "abc", 1},   {"ab", "abc", -1},
      {"abc", "ab", 1},  {"", "", 0},        {"", "a", -1},       {"\x80", "a", 1},
      {"B", "a", -1},    {"a\0b"s, "a", 1},  {"\xFF", "\x01", 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("\"" + row.a + "\" vs \"" + row.b + "\"");
    EXPECT_EQ(CompareText(row.a, row.b), row.expected);
  }
}

TEST(TextTest, UpperTextTouchesOnlyAsciiLetters) {
  EXPECT_EQ(UpperText("abz AZ{`@[\xE1\xFF 09"), "ABZ AZ{`@[\xE1\xFF 09");
  EXPECT_EQ(UpperText(""), "");
}

TEST(TextTest, TrimTextRemovesBlanksAndNulsOnly) {
  struct Row {
    std::string text;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"   ", ""},    {"", ""},        {"\0\0 \0"s, ""}, {" a b ", "a b"}, {"\0 a\0b \0"s, "a\0b"s},
      {"\tx", "\tx"}, {"x\t ", "x\t"}, {"abc", "abc"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("\"" + row.text + "\"");
    EXPECT_EQ(TrimText(row.text), row.expected);
  }
}

struct FindRow {
  std::int32_t start;
  std::string text;
  std::string pattern;
  std::int32_t expected;
};

std::string Label(const FindRow& row) {
  return "start " + std::to_string(row.start) + ", \"" + row.text + "\", \"" + row.pattern + "\"";
}

TEST(TextTest, FindTextIgnoresCaseAndTakesQuestionMarkForAnyByte) {
  const std::vector<FindRow> rows = {
      {1, "Local mail", "LOCAL", 1},
      {1, "abc", "a?c", 1},
      {0, "abc", "a", 0},
      {-1, "abc", "a", 0},
      {2, "abcabc", "abc", 4},
      {1, "abcabc", "abc", 1},
      {3, "abc", "c", 3},
      {4, "abc", "c", 0},
      {1, "aab", "ab", 2},
      {2, "xABC", "abc", 2},
      {1, "abc", "abcd", 0},
      {2, "abc", "bcd", 0},
      {1, "?", "a", 0},  // a "?" in the text is no wildcard
      {1, "a?c", "?", 1},
      {1, "[", "{", 0},  // not letters: 32 apart yet different
      {1, "@", "`", 0},
      {1, "\xC1", "\xE1", 0},  // bytes above 127 are not folded
      {2, "abc", "", 2},
      {4, "abc", "", 0},
      {1, "", "", 0},
      {1, "", "a", 0},
  };
  for (const FindRow& row : rows) {
    SCOPED_TRACE(Label(row));
    EXPECT_EQ(FindText(row.start, row.text, row.pattern), row.expected);
  }
}

TEST(TextTest, FindLastTextSearchesLeftFromStart) {
  const std::vector<FindRow> rows = {
      {-1, "C:\\BBS\\PROG.EXE", "\\", 7},
      {6, "C:\\BBS\\PROG.EXE", "\\", 3},
      {-1, "abcabc", "ABC", 4},
      {4, "abcabc", "abc", 4},  // the match may reach beyond start
      {3, "abcabc", "abc", 1},
      {5, "abcabc", "abc", 4},  // start + length - 1 beyond the text: anywhere
      {100, "abcabc", "abc", 4},
      {1, "abc", "a", 1},
      {0, "abc", "a", 0},
      {-2, "abc", "a", 0},
      {3, "abcab", "ab", 1},
      {4, "abcab", "ab", 4},
      {5, "abcab", "ab", 4},
      {-1, "x1c", "?C", 2},
      {-1, "aXc", "axc", 1},
      {-1, "[", "{", 0},
      {-1, "ab", "abc", 0},
      {-1, "", "a", 0},
      {-1, "abc", "", 3},
      {2, "abc", "", 2},
      {9, "abc", "", 3},
      {0, "abc", "", 0},
      {-1, "", "", 0},
  };
  for (const FindRow& row : rows) {
    SCOPED_TRACE(Label(row));
    EXPECT_EQ(FindLastText(row.start, row.text, row.pattern), row.expected);
  }
}

TEST(TextTest, FindTextExactComparesBytesWithoutWildcard) {
  const std::vector<FindRow> rows = {
      {0, "abc", "b", 2}, {0, "abcabc", "cab", 3}, {0, "Abc", "a", 0},
      {0, "a?c", "?", 2}, {0, "abc", "?", 0},      {0, "abc", "", 1},
      {0, "", "", 0},     {0, "", "a", 0},         {0, "ab", "abc", 0},
  };
  for (const FindRow& row : rows) {
    SCOPED_TRACE(Label(row));
    EXPECT_EQ(FindTextExact(row.text, row.pattern), row.expected);
  }
}

TEST(TextTest, CountMatchesCountsNonOverlappingExactMatches) {
  const std::vector<FindRow> rows = {
      {0, "aaaa", "aa", 2}, {0, "aaa", "aa", 1},    {0, "Abc", "a", 0},     {0, "abc", "?", 3},
      {0, "abab", "a?", 2}, {0, "xaxbxc", "x?", 3}, {0, "ab", "abc", 0},    {0, "", "a", 0},
      {0, "abc", "", 0},    {0, "aXa", "a", 2},     {0, "xabyab", "ab", 2},
  };
  for (const FindRow& row : rows) {
    SCOPED_TRACE(Label(row));
    EXPECT_EQ(CountMatches(row.text, row.pattern), row.expected);
  }
}

TEST(TextTest, IncrementTextIsAnOdometerThatNeverGrows) {
  struct Row {
    std::string text;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"009", "010"}, {"099", "100"}, {"999", "000"},   {"A9", "B0"}, {"1-9", "2-0"},
      {"001", "002"}, {"8", "9"},     {"Y", "Z"},       {"Z", "A"},   {"y", "z"},
      {"zz", "aa"},   {"Az", "Ba"},   {"a9Z", "b0A"},   {"9-", "0-"}, {" 9", " 0"},
      {"-", "-"},     {"", ""},       {"\xFF", "\xFF"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("\"" + row.text + "\"");
    std::string text = row.text;
    IncrementText(text);
    EXPECT_EQ(text, row.expected);
  }
}

TEST(TextTest, NumberTextPutsABlankOrMinusInFront) {
  struct Row {
    std::int32_t number;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {0, " 0"},
      {-1, "-1"},
      {25, " 25"},
      {-25, "-25"},
      {10, " 10"},
      {100000, " 100000"},
      {kMax32, " 2147483647"},
      {kMin32, "-2147483648"},
      {-32768, "-32768"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.number);
    EXPECT_EQ(NumberText(row.number), row.expected);
  }
}

TEST(TextTest, TextNumberReadsSignAndDigitsAndWraps) {
  struct Row {
    std::string text;
    std::int32_t expected;
  };
  const std::vector<Row> rows = {
      {"", 0},
      {"   ", 0},
      {" 12 word", 12},
      {"-7", -7},
      {"+5", 5},
      {"1 2", 12},
      {"a12", 0},
      {"12x3", 12},
      {"007", 7},
      {"-0", 0},
      {"-", 0},
      {"--5", 0},
      {"+-5", 0},
      {"- 7", -7},  // blanks after the sign are passed over like those between digits
      {"\t12", 0},  // a tab is no blank
      {"1\t2", 1},
      {"2147483647", kMax32},
      {"2147483648", kMin32},
      {"-2147483648", kMin32},
      {"4294967296", 0},
      {"4294967297", 1},
      {"12345678901", -539222987},
      {"-12345678901", 539222987},
      {"99999999999", 1215752191},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("\"" + row.text + "\"");
    EXPECT_EQ(TextNumber(row.text), row.expected);
  }
}

TEST(TextTest, NumberTextAndTextNumberRoundTrip) {
  for (const std::int32_t number : {0, 1, -1, 9, 10, 99999, -32768, kMax32, kMin32}) {
    SCOPED_TRACE(number);
    EXPECT_EQ(TextNumber(NumberText(number)), number);
  }
}

TEST(TextTest, WrapAddAndWrapMultiplyWrapAsTwosComplement) {
  struct Row {
    std::int32_t a;
    std::int32_t b;
    std::int32_t sum;
    std::int32_t product;
  };
  const std::vector<Row> rows = {
      {2, 3, 5, 6},
      {-3, 7, 4, -21},
      {kMax32, 1, kMin32, kMax32},
      {kMin32, -1, kMax32, kMin32},
      {kMax32, kMax32, -2, 1},
      {65536, 65536, 131072, 0},
      {100000, 100000, 200000, 1410065408},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.a) + ", " + std::to_string(row.b));
    EXPECT_EQ(WrapAdd(row.a, row.b), row.sum);
    EXPECT_EQ(WrapMultiply(row.a, row.b), row.product);
  }
}

// Hands the platform a made-up argument list; the strings live as long as the process, since
// the platform may keep the pointers.
void StartWithArguments(std::vector<std::string> arguments) {
  static std::vector<std::vector<std::string>> kept;
  static std::vector<std::vector<char*>> pointers;
  kept.push_back(std::move(arguments));
  std::vector<char*>& argv = pointers.emplace_back();
  for (std::string& argument : kept.back()) argv.push_back(argument.data());
  argv.push_back(nullptr);
  PlatformStart(static_cast<int>(argv.size() - 1), argv.data());
}

TEST(TextTest, CommandTailDropsLeadingBlanksAndTabsOnly) {
  struct Row {
    std::vector<std::string> arguments;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {{"VS88"}, ""},
      {{"VS88", "/OC:\\X.BBS", "/S"}, "/OC:\\X.BBS /S"},
      {{"VS88", "/OC:\\X.BBS /S"}, "/OC:\\X.BBS /S"},
      {{"VS88", " \t /mark "}, "/mark "},
      {{"VS88", "", "/S"}, "/S"},
      {{"VS88", "\t"}, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expected);
    StartWithArguments(row.arguments);
    EXPECT_EQ(CommandTail(), row.expected);
  }
  StartWithArguments({"vs_tests"});
}

}  // namespace
