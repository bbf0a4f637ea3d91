#include "display/format_check.h"

#include <gtest/gtest.h>

#include "display/display_format.h"
#include "tests/test_support.h"

using namespace testing_support;

namespace {

using Kind = FormatProblemKind;

struct Expected {
  Kind kind;
  std::int32_t line;
  std::int32_t column;
  std::string detail;
  bool operator==(const Expected&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Expected& e) {
  return out << "{kind " << static_cast<int>(e.kind) << ", line " << e.line << ", column "
             << e.column << ", \"" << e.detail << "\"}";
}

// A clean format of four lines: macros, code page 437 box drawing, a colour sequence.
const std::vector<std::string> kGoodLines = {
    "\x1b[1;37m\xc9\xcd\xcd\xbb Door used @VSUSED@ times\x1b[0m",
    "\xba Last caller @vs-left-previoususerfullname@ \xba",
    "Mail me @ the BBS, sysop@bbs, @@VSMINS@ minutes",
    "",
};

// The good fixture with line `line` (1-based) replaced.
std::string withLine(int line, const std::string& text) {
  std::vector<std::string> lines = kGoodLines;
  lines[static_cast<std::size_t>(line - 1)] = text;
  return CrLf(lines);
}

std::vector<Expected> problemsOf(const FormatCheck& check) {
  std::vector<Expected> problems;
  for (const FormatProblem& p : check.problems) {
    problems.push_back({p.kind, p.line, p.column, p.detail});
  }
  return problems;
}

FormatCheck checkFile(const ScopedTempDir& dir, const std::string& bytes) {
  const std::string path = dir.file("VSFORMAT.001");
  WriteFile(path, bytes);
  FormatCheck check;
  EXPECT_FALSE(checkFormatFile(path, check));
  return check;
}

}  // namespace

TEST(FormatCheckTest, EveryProblemKindWithItsPlace) {
  const std::string good = CrLf(kGoodLines);
  const std::string wide(81, 'w');
  const std::string sauce = "SAUCE00" + std::string(121, ' ');
  struct Case {
    const char* label;
    std::string bytes;
    std::vector<Expected> problems;
  };
  const std::vector<Case> cases = {
      {"the good fixture", good, {}},
      {"an unknown macro",
       withLine(2, "Hi @VSUSER@ and @NAME@"),
       {{Kind::UnknownMacro, 2, 4, "@VSUSER@"}, {Kind::UnknownMacro, 2, 17, "@NAME@"}}},
      {"a macro with a shared @ leaves no pair", withLine(2, "@VSUSED@VSUSEL@"), {}},
      {"a line of 1024 characters",
       withLine(3, std::string(1024, 'x')),
       {{Kind::ColumnsPast80, 3, 81, "1024"}, {Kind::LineTooLong, 3, 1024, "1024"}}},
      {"a line of 1023 characters",
       withLine(3, std::string(1023, 'x')),
       {{Kind::ColumnsPast80, 3, 81, "1023"}}},
      {"a lone CR loses the next byte", withLine(2, "AB\rCD"), {{Kind::LoneCr, 2, 3, "43"}}},
      {"a lone CR at the end runs past it",
       good + "AB\rC",
       {{Kind::LoneCr, 5, 3, "43"}, {Kind::PastEnd, 6, 1, ""}}},
      {"25 lines", CrLf(std::vector<std::string>(25, "row")), {{Kind::RowsPast24, 25, 1, "25"}}},
      {"24 lines", CrLf(std::vector<std::string>(24, "row")), {}},
      {"81 columns", withLine(4, wide), {{Kind::ColumnsPast80, 4, 81, "81"}}},
      {"80 columns and colour sequences",
       withLine(4, "\x1b[31m" + std::string(80, 'w') + "\x1b[0m"),
       {}},
      {"a colour sequence before column 81",
       withLine(4, "\x1b[1;31m" + wide),
       {{Kind::ColumnsPast80, 4, 88, "81"}}},
      {"a name macro pushes nothing",
       withLine(4, std::string(50, 'w') + "@VSCENTERPREVIOUSUSERFULLNAME@"),
       {}},
      {"UTF-8 box drawing in a code page 437 file",
       withLine(3, "ok \xe2\x95\x90\xe2\x95\x90"),
       {{Kind::Utf8Sequence, 3, 4, "E2 95 90, 2 on this line"}}},
      {"a whole UTF-8 file",
       CrLf({"Caf\xc3\xa9", "plain", "na\xc3\xafve \xc3\xa9"}),
       {{Kind::Utf8Sequence, 1, 4, "C3 A9, 1 on this line"},
        {Kind::Utf8Sequence, 3, 3, "C3 AF, 2 on this line"}}},
      {"code page 437 pairs that happen to be UTF-8", withLine(4, "\xcd\xbb \xc4\xbf"), {}},
      {"a Ctrl-Z after the last line end", good + "\x1a", {{Kind::CtrlZTail, 5, 1, "0"}}},
      {"a Ctrl-Z and a SAUCE record",
       good + "\x1a" + sauce,
       {{Kind::CtrlZTail, 5, 1, "128"},
        {Kind::SauceRecord, 5, 2, ""},
        {Kind::ColumnsPast80, 5, 81, "129"}}},
      {"a SAUCE record on a line of its own",
       good + sauce,
       {{Kind::SauceRecord, 5, 1, ""}, {Kind::ColumnsPast80, 5, 81, "128"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScopedTempDir dir;
    const FormatCheck check = checkFile(dir, c.bytes);
    EXPECT_EQ(problemsOf(check), c.problems);
    for (const FormatProblem& problem : check.problems) EXPECT_NE(describeProblem(problem), "");
  }
}

TEST(FormatCheckTest, LinesAreTheOnesANormalRunReads) {
  const std::vector<std::string> fixtures = {
      CrLf(kGoodLines), "", "A\nB\n", "A\r\nB", "A\r\n\x1a", "AB\rCD\r\n", "AB\r\r\nC\x1a\r\n",
      "X\x1aY\r\nZ",
  };
  for (const std::string& bytes : fixtures) {
    SCOPED_TRACE(::testing::PrintToString(bytes));
    ScopedTempDir dir;
    const FormatCheck check = checkFile(dir, bytes);
    DisplayLines read;
    ASSERT_FALSE(readDisplayFormat(dir.file("VSFORMAT.001"), read));
    EXPECT_EQ(SplitLines(check.lines), SplitLines(read));
  }
}

TEST(FormatCheckTest, TheSampleFormatsCheckClean) {
  for (const char* name : {"VSFORMAT.001", "VSFORMAT.002", "VSFORMAT.003"}) {
    SCOPED_TRACE(name);
    FormatCheck check;
    ASSERT_FALSE(checkFormatFile(SourceFile(std::string("examples/") + name), check));
    EXPECT_EQ(problemsOf(check), std::vector<Expected>{});
    EXPECT_FALSE(check.lines.text.empty());
  }
}

TEST(FormatCheckTest, AMissingFileFailsAsANormalRunWould) {
  ScopedTempDir dir;
  FormatCheck check;
  const StageResult result = checkFormatFile(dir.file("VSFORMAT.004"), check);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->message, "Error opening [" + dir.file("VSFORMAT.004") + "]");
  EXPECT_EQ(result->code, 53);
}

TEST(FormatCheckTest, AnsiSequences) {
  struct Case {
    std::string line;
    std::size_t at;
    std::size_t length;
  };
  const std::vector<Case> cases = {
      {"\x1b[0m", 0, 4}, {"a\x1b[1;37;44mb", 1, 10}, {"\x1b[2J", 0, 4},
      {"\x1b[", 0, 0},   {"\x1b[12", 0, 0},          {"\x1bX", 0, 0},
      {"x\x1b[m", 0, 0}, {"\x1b[1\x01m", 0, 0},      {"\x1b[?25h", 0, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.line));
    EXPECT_EQ(ansiSequenceLength(c.line, c.at), c.length);
  }
}
