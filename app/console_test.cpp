#include "app/console.h"

#include <gtest/gtest.h>

#include <string>

#include "app/screen.h"
#include "tests/screen_texts.h"

namespace {

const ScreenCell& CellAt(int row, int column) {
  const ScreenGrid& screen = CurrentScreen();
  return screen.cells[static_cast<std::size_t>((row - 1) * screen.columns + (column - 1))];
}

std::string RowText(int row) {
  std::string text;
  for (int column = 1; column <= CurrentScreen().columns; ++column) {
    text += static_cast<char>(CellAt(row, column).character);
  }
  return text;
}

void ExpectRowBlank(int row) {
  EXPECT_EQ(RowText(row), std::string(80, ' ')) << "row " << row;
  for (int column = 1; column <= 80; ++column) {
    ASSERT_EQ(CellAt(row, column).attribute, 7) << "row " << row << " column " << column;
  }
}

// Rows 2 and 3 hold a text centred with the same number of blanks on both sides; the bar
// covers the text and its blanks.
void ExpectCentredBar(int row) {
  SCOPED_TRACE("banner row " + std::to_string(row));
  const std::string text = RowText(row);
  const std::size_t first = text.find_first_not_of(' ');
  const std::size_t last = text.find_last_not_of(' ');
  ASSERT_NE(first, std::string::npos);
  const int length = static_cast<int>(last - first + 1);
  const int pad = (80 - length) / 2;
  EXPECT_EQ(static_cast<int>(first), pad);
  for (int column = 1; column <= 80; ++column) {
    const std::uint8_t expected = column <= 2 * pad + length ? 0x70 : 7;
    EXPECT_EQ(CellAt(row, column).attribute, expected) << "column " << column;
  }
}

void ExpectBannerAndCursorHome() {
  const std::string& title = testing_support::BannerRows()[0];
  EXPECT_EQ(RowText(1), title + std::string(80 - title.size(), ' '));
  for (int column = 1; column <= 80; ++column) EXPECT_EQ(CellAt(1, column).attribute, 0x70);
  ExpectCentredBar(2);
  ExpectCentredBar(3);
  EXPECT_EQ(RowText(2).substr(RowText(2).find_first_not_of(' '), 11), "Version 1.0");
}

TEST(Console, BannerTakesTheTopThreeRows) {
  ResetScreen(80, 25);
  PrintAt("left over", 10, 1, 0x4E);
  PlaceCursor(20, 20);
  ShowBanner();
  ExpectBannerAndCursorHome();
  for (int row = 4; row <= 25; ++row) ExpectRowBlank(row);
  EXPECT_EQ(CurrentScreen().cursorRow, 1);
  EXPECT_EQ(CurrentScreen().cursorColumn, 1);
}

TEST(Console, UsageScreen) {
  ResetScreen(80, 25);
  ShowUsage();
  ExpectBannerAndCursorHome();
  int row = 4;
  for (const testing_support::UsageLine& line : testing_support::UsageLines()) {
    for (; row < line.row; ++row) ExpectRowBlank(row);
    SCOPED_TRACE("usage row " + std::to_string(line.row));
    const int end = 2 + static_cast<int>(line.text.size());
    EXPECT_EQ(RowText(line.row), "  " + line.text + std::string(80 - end, ' '));
    for (int column = 1; column <= 80; ++column) {
      const std::uint8_t expected = column >= 3 && column <= end ? 0x0B : 7;
      EXPECT_EQ(CellAt(line.row, column).attribute, expected) << "column " << column;
    }
    ++row;
  }
  for (; row <= 25; ++row) ExpectRowBlank(row);
  EXPECT_EQ(CurrentScreen().cursorRow, 24);
  EXPECT_EQ(CurrentScreen().cursorColumn, 1);
}

TEST(Console, FatalReportLine) {
  struct Case {
    std::string label;
    std::string message;
    std::int16_t code;
    std::string line;  // the text of row 25, all 80 columns
    bool lastColumnInBar;
  };
  const std::string text80 = std::string(40, 'a') + std::string(40, 'b');
  const Case cases[] = {
      {"24 characters", "DOOR.SYS does not exist.", -1,
       std::string(28, ' ') + "DOOR.SYS does not exist." + std::string(28, ' '), true},
      {"25 characters", "Odd report of 25 letters.", -1,
       std::string(27, ' ') + "Odd report of 25 letters." + std::string(28, ' '), false},
      {"80 characters", text80, -1, text80, true},
      {"81 characters", text80 + "c", -1, text80, true},
      {"83 characters", "xyz" + text80, -1, "xyz" + text80.substr(0, 77), true},
      {"code 0", "Error opening [X]", 0,
       std::string(24, ' ') + "Error opening [X]Undefined error" + std::string(24, ' '), true},
      {"own blank as separator", "[ DOOR.SYS ] ", 53,
       std::string(26, ' ') + "[ DOOR.SYS ] File not found" + std::string(27, ' '), false},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.label);
    ResetScreen(80, 25);
    DrawFatalReport(row.message, row.code);
    ExpectBannerAndCursorHome();
    for (int blankRow = 4; blankRow <= 24; ++blankRow) ExpectRowBlank(blankRow);
    EXPECT_EQ(RowText(25), row.line);
    for (int column = 1; column <= 79; ++column) {
      EXPECT_EQ(CellAt(25, column).attribute, 0x4B) << "column " << column;
    }
    EXPECT_EQ(CellAt(25, 80).attribute, row.lastColumnInBar ? 0x4B : 7);
    EXPECT_EQ(CurrentScreen().cursorRow, 1);
    EXPECT_EQ(CurrentScreen().cursorColumn, 1);
  }
}

TEST(Console, FatalLineStaysOnRow25OfATallerScreen) {
  ResetScreen(80, 50);
  PrintAt("left over", 49, 1, 0x4E);
  DrawFatalReport("DOOR.SYS does not exist.", -1);
  EXPECT_EQ(RowText(25).substr(28, 24), "DOOR.SYS does not exist.");
  for (int row = 26; row <= 50; ++row) ExpectRowBlank(row);
}

TEST(ConsoleDeathTest, ReportFatalEndsWithReturnCodeZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ResetScreen(80, 25);
  EXPECT_EXIT(ReportFatal("DOOR.SYS does not exist.", -1), ::testing::ExitedWithCode(0), "");
}

TEST(ConsoleDeathTest, EndRunEndsWithReturnCodeZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ResetScreen(80, 25);
  EXPECT_EXIT(EndRun(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
