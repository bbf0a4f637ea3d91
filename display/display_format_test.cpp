/*
 * Covers how a display format is named, chosen and read, using real files in scratch directories.
 * The choice depends on which numbered files exist, so those cases create files through
 * displayFormatPath and then call chooseFormatNumber. The reading cases turn the resulting
 * DisplayLines back into separate strings with SplitLines, or compare the failure's message and
 * code.
 */
#include "display/display_format.h"

#include <gtest/gtest.h>

#include "tests/test_support.h"

using namespace testing_support;

TEST(DisplayFormatTest, NumberTextIsThreeDigits) {
  EXPECT_EQ(formatNumberText(0), "000");
  EXPECT_EQ(formatNumberText(7), "007");
  EXPECT_EQ(formatNumberText(999), "999");
  // "000" + "1234" is "0001234", whose last three characters drop the thousands digit.
  EXPECT_EQ(formatNumberText(1234), "234");
  EXPECT_EQ(displayFormatPath("/bbs/", 12), "/bbs/VSFORMAT.012");
}

TEST(DisplayFormatTest, RotationAndForcedChoices) {
  struct Case {
    const char* label;
    std::vector<int> present;  // display formats on disk
    std::string forced;
    std::int16_t stored;
    std::int16_t chosen;
  };
  // A stored 3 makes the candidate 004; if that file is missing the result is 1, even when 005
  // exists. Forced text skips the file test altogether, so its cases can yield numbers with no
  // file behind them.
  const std::vector<Case> cases = {
      {"fresh history with 001", {1}, "", 0, 1},
      {"the next one exists", {1, 2, 3}, "", 1, 2},
      {"the last one wraps to 001", {1, 2, 3}, "", 3, 1},
      {"a gap ends the cycle", {1, 2, 3, 5}, "", 3, 1},
      {"999 goes on to 000", {0, 1}, "", 999, 0},
      {"999 without 000 falls back to 1", {1}, "", 999, 1},
      {"000 goes on to 001", {0, 1}, "", 0, 1},
      {"rotation after a forced run", {5, 6}, "", 5, 6},
      {"fallback 1 is not tested", {}, "", 4, 1},
      {"forced 000 without the file", {}, "000", 3, 0},
      {"forced 0AB reads as 0", {1}, "0AB", 3, 0},
      {"forced 12X reads as 12", {1}, "12X", 3, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A new directory for each case keeps one case's formats from deciding the next one's
    // rotation.
    ScopedTempDir dir;
    // The file name is appended directly to programDir, so the separator has to be part of it.
    const std::string programDir = dir.path() + "/";
    for (const int number : c.present) {
      WriteFile(displayFormatPath(programDir, static_cast<std::int16_t>(number)), "x\r\n");
    }
    EXPECT_EQ(chooseFormatNumber(c.forced, c.stored, programDir), c.chosen);
  }
}

TEST(DisplayFormatTest, TemplateLinesAreReadWhole) {
  struct Case {
    const char* label;
    std::string bytes;
    std::vector<std::string> lines;
  };
  // In the lone CR case the first line uses up four bytes, "AB", CR and "X", but stores three, so
  // "CD" moves from offset 4 to 3. With 1023 characters the CR is still the last byte of the
  // 1024-byte window, the longest line that fits.
  const std::vector<Case> cases = {
      {"empty file", "", {}},
      {"CR LF lines", "A\r\n\r\nB\r\n", {"A", "", "B"}},
      {"last line without CR LF", "A\r\nB", {"A", "B"}},
      {"a Ctrl-Z after the last CR LF is one more empty line", "A\r\n\x1a", {"A", ""}},
      {"LF line ends", "A\nB\n", {"A", "B"}},
      {"a line of 1023 characters", std::string(1023, 'w') + "\r\n", {std::string(1023, 'w')}},
      // The lines are moved into place over the bytes they came from.
      {"a lone CR takes the next byte", "AB\rXCD\r\nE", {"AB", "CD", "E"}},
      {"Ctrl-Zs at line ends dropped", "A\x1a\r\nB\x1a", {"A", "B"}},
      {"long and short lines",
       std::string(1000, 'w') + "\r\nx\r\n\r\n" + std::string(500, 'y'),
       {std::string(1000, 'w'), "x", "", std::string(500, 'y')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScopedTempDir dir;
    WriteFile(dir.file("VSFORMAT.001"), c.bytes);
    DisplayLines lines;
    ASSERT_FALSE(readDisplayFormat(dir.file("VSFORMAT.001"), lines));
    EXPECT_EQ(SplitLines(lines), c.lines);
  }
}

TEST(DisplayFormatTest, UnreadableTemplatesFail) {
  struct Case {
    const char* label;
    std::string bytes;  // empty: no file
    std::string message;
    std::int16_t code;
  };
  // 1024 characters fill the window with no line end in it, which gives 83. In "AB\rC" the CR
  // swallows "C", so the next counted line finds no bytes left and gives 62.
  const std::vector<Case> cases = {
      {"missing", "", "Error opening [", 53},
      {"a line of 1024 characters", std::string(1024, 'w') + "\r\n", "Error reading [", 83},
      {"a lone CR reads past the end", "AB\rC", "Error reading [", 62},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScopedTempDir dir;
    const std::string path = dir.file("VSFORMAT.001");
    if (!c.bytes.empty()) WriteFile(path, c.bytes);
    DisplayLines lines;
    const StageResult result = readDisplayFormat(path, lines);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->message, c.message + path + "]");
    EXPECT_EQ(result->code, c.code);
  }
}
