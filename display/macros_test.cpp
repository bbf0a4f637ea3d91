#include "display/macros.h"

#include <gtest/gtest.h>

#include "support/platform.h"
#include "tests/test_support.h"

namespace {

HistoryRecord historyWith(ActivityCounts totals, std::string name = "Jane Doe") {
  HistoryRecord record;
  record.totals = totals;
  record.lastCallerName = (name + std::string(30, ' ')).substr(0, 30);
  record.startDay = 4458;  // 15 March 1992
  record.formatNumber = 1;
  return record;
}

std::string expand(const std::string& line, const HistoryRecord& record) {
  DisplayLines lines = JoinLines({line});
  expandDisplayLines(lines, record);
  return SplitLines(lines).at(0);
}

std::string field(const std::string& digits) { return (digits + "        ").substr(0, 8); }

}  // namespace

TEST(MacrosTest, EveryMacroIsAsWideAsItself) {
  testing_support::ScopedFixedClock clock({2000, 5, 1, 9, 5, 7});
  // local, remote, minutes, created, down, up, msgs in, msgs left, personal, lines left
  const HistoryRecord record = historyWith({3, 4, 100, 3, 6, 4, 30, 8, 5, 200});
  struct Case {
    const char* macro;
    std::string value;
  };
  const std::vector<Case> cases = {
      {"@STARTD@", "03-15-92"},
      {"@ENDATE@", "05-01-00"},
      {"@VS-LEFT-PREVIOUSUSERFULLNAME@", "Jane Doe" + std::string(22, ' ')},
      {"@VSCENTERPREVIOUSUSERFULLNAME@", std::string(11, ' ') + "Jane Doe" + std::string(11, ' ')},
      {"@VS-RIGHTPREVIOUSUSERFULLNAME@", std::string(22, ' ') + "Jane Doe"},
      {"@VSUSED@", field("7")},
      {"@VSUSEL@", field("3")},
      {"@VSUSEO@", field("4")},
      {"@VSMINS@", field("100")},
      {"@VSHRSS@", field("1")},
      {"@VSPCDN@", field("9")},
      {"@VSPCUP@", field("4")},
      {"@VSMGDN@", field("30")},
      {"@VSMGUP@", field("8")},
      {"@VSPERS@", field("5")},
      {"@VSAVGM@", field("14")},
      {"@VSAVGH@", field("0")},
      {"@VSAVGL@", field("25")},
      {"@VSAVGU@", field("2")},
      {"@VSAVGD@", field("5")},
      {"@TIMENW@", "09:05:07"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.macro);
    const std::string macro = c.macro;
    EXPECT_EQ(expand("[" + macro + "]", record), "[" + c.value + "]");
    std::string lower = macro;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(expand(lower, record), c.value);
  }
}

TEST(MacrosTest, AveragesAreGuardedAgainstZeroDivisors) {
  testing_support::ScopedFixedClock clock({2000, 5, 1, 9, 5, 7});
  const HistoryRecord noUploads = historyWith({1, 0, 50, 3, 0, 0, 9, 0, 0, 25});
  EXPECT_EQ(expand("@VSAVGL@@VSAVGU@@VSAVGD@@VSPCDN@", noUploads),
            field("0") + field("0") + field("0") + field("3"));
  const HistoryRecord damaged = historyWith({0, 0, 500, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(expand("@VSAVGM@@VSAVGH@", damaged), field("0") + field("0"));
  const HistoryRecord negative = historyWith({-1, 0, 100, 0, -4, 0, 8, -2, 0, 10});
  EXPECT_EQ(expand("@VSAVGM@@VSAVGL@@VSAVGD@", negative), field("0") + field("0") + field("0"));
}

TEST(MacrosTest, ValuesAreCutToTheirFields) {
  testing_support::ScopedFixedClock clock({2000, 5, 1, 9, 5, 7});
  const HistoryRecord big = historyWith({-2147483647 - 1, 0, 123456789, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(expand("@VSUSEL@|@VSMINS@", big), "-2147483|12345678");
  HistoryRecord outOfRange = big;
  outOfRange.startDay = 31369;
  EXPECT_EQ(expand("@STARTD@", outOfRange), "%%%%%%%%");
}

TEST(MacrosTest, ReplacementRules) {
  testing_support::ScopedFixedClock clock({2000, 5, 1, 9, 5, 7});
  const HistoryRecord record = historyWith({3, 4, 100, 0, 0, 0, 0, 0, 0, 0});
  struct Case {
    const char* label;
    std::string line;
    std::string expanded;
  };
  const std::vector<Case> cases = {
      {"twice with nothing between", "@VSUSED@@VSUSED@", field("7") + field("7")},
      {"an extra @ in front stays", "@@VSUSED@", "@" + field("7")},
      {"a shared @ is used by the first", "@VSUSED@VSUSEL@", field("7") + "VSUSEL@"},
      {"mixed case", "@VsUsEd@", field("7")},
      {"one character missing", "@VSUSED", "@VSUSED"},
      {"no macro", "Plain text, 100% unchanged.", "Plain text, 100% unchanged."},
      {"an empty line", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(expand(c.line, record), c.expanded);
  }
}

TEST(MacrosTest, NameRenderings) {
  testing_support::ScopedFixedClock clock({2000, 5, 1, 9, 5, 7});
  struct Case {
    const char* label;
    std::string name;
    std::string left, centred, right;
  };
  const std::string thirty = "Abcdefghij Klmnopqrst Uvwxyzab";
  const std::vector<Case> cases = {
      {"seven characters", "Jo Smit", "Jo Smit" + std::string(23, ' '),
       std::string(11, ' ') + "Jo Smit" + std::string(12, ' '), std::string(23, ' ') + "Jo Smit"},
      {"empty", "", std::string(30, ' '), std::string(30, ' '), std::string(30, ' ')},
      {"thirty characters", thirty, thirty, thirty, thirty},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const HistoryRecord record = historyWith({1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, c.name);
    EXPECT_EQ(expand("@VS-LEFT-PREVIOUSUSERFULLNAME@", record), c.left);
    EXPECT_EQ(expand("@VSCENTERPREVIOUSUSERFULLNAME@", record), c.centred);
    EXPECT_EQ(expand("@VS-RIGHTPREVIOUSUSERFULLNAME@", record), c.right);
  }
}

TEST(MacrosTest, ANameHoldingAMacroIsExpandedByLaterMacros) {
  testing_support::ScopedFixedClock clock({2000, 5, 1, 9, 5, 7});
  const HistoryRecord record = historyWith({3, 4, 0, 0, 0, 0, 0, 0, 0, 0}, "Eve @VSUSED@");
  EXPECT_EQ(expand("@VS-LEFT-PREVIOUSUSERFULLNAME@|", record),
            "Eve " + field("7") + std::string(18, ' ') + "|");
}

TEST(MacrosTest, EmptyTemplateStaysEmpty) {
  DisplayLines lines;
  expandDisplayLines(lines, historyWith({1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(lines.text.empty());
}

// A name stored by an older or hand-edited history shows its control bytes as blanks, so no
// rendering carries a terminal command, and every line keeps its place.
TEST(MacrosTest, AStoredNamesControlBytesShowAsBlanks) {
  testing_support::ScopedFixedClock clock({2000, 5, 1, 9, 5, 7});
  HistoryRecord record = historyWith({1, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  record.lastCallerName = std::string("\x1b[2JAl\r\n\0", 9) + std::string(21, '\x07');
  DisplayLines lines =
      JoinLines({"[@VS-LEFT-PREVIOUSUSERFULLNAME@]", "[@VSCENTERPREVIOUSUSERFULLNAME@]",
                 "[@VS-RIGHTPREVIOUSUSERFULLNAME@]"});
  expandDisplayLines(lines, record);
  EXPECT_EQ(SplitLines(lines), (std::vector<std::string>{"[ [2JAl" + std::string(24, ' ') + "]",
                                                         "[" + std::string(12, ' ') + "[2JAl" +
                                                             std::string(13, ' ') + "]",
                                                         "[" + std::string(25, ' ') + "[2JAl]"}));
}
