#include "support/posix/ansi_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A small screen of blank cells in attribute 7, and a way to show it.
struct TestScreen {
  int columns;
  int rows;
  std::vector<ScreenCell> cells;
  int cursorRow = 1;
  int cursorColumn = 1;

  TestScreen(int columnCount, int rowCount)
      : columns(columnCount),
        rows(rowCount),
        cells(static_cast<std::size_t>(columnCount * rowCount), ScreenCell{' ', 7}) {}
  void set(int row, int column, std::uint8_t character, std::uint8_t attribute) {
    cells[static_cast<std::size_t>((row - 1) * columns + (column - 1))] = {character, attribute};
  }
  ScreenImage image() const {
    ScreenImage shown;
    shown.cells = cells.data();
    shown.columns = columns;
    shown.rows = rows;
    shown.cursorRow = cursorRow;
    shown.cursorColumn = cursorColumn;
    return shown;
  }
};

TEST(AnsiScreen, TextOfASmallScreen) {
  TestScreen grid(3, 2);
  grid.set(1, 1, 'A', 0x07);
  grid.set(1, 2, 0x00, 0x07);
  grid.set(1, 3, 0x01, 0x4B);
  grid.set(2, 1, 0xDB, 0x70);
  grid.set(2, 2, 0xB3, 0x70);
  grid.set(2, 3, 'z', 0x70);
  grid.cursorRow = 2;
  grid.cursorColumn = 3;
  EXPECT_EQ(RenderScreenAnsi(grid.image(), 2),
            "\x1b[0m\x1b[H\x1b[2J"
            "\x1b[0;37;40mA \x1b[0;96;41m\xE2\x98\xBA"
            "\x1b[0m\r\n"
            "\x1b[0;30;47m\xE2\x96\x88\xE2\x94\x82z"
            "\x1b[0m\x1b[2;3H");
}

TEST(AnsiScreen, PcColoursBecomeAnsiColours) {
  struct Case {
    std::uint8_t attribute;
    std::string selectGraphics;
  };
  const Case cases[] = {
      {0x07, "\x1b[0;37;40m"},   {0x0B, "\x1b[0;96;40m"},   {0x70, "\x1b[0;30;47m"},
      {0x4B, "\x1b[0;96;41m"},   {0x01, "\x1b[0;34;40m"},   {0x04, "\x1b[0;31;40m"},
      {0x06, "\x1b[0;33;40m"},   {0x09, "\x1b[0;94;40m"},   {0x0C, "\x1b[0;91;40m"},
      {0x08, "\x1b[0;90;40m"},   {0x10, "\x1b[0;30;44m"},   {0x40, "\x1b[0;30;41m"},
      {0x80, "\x1b[0;30;40;5m"}, {0xFF, "\x1b[0;97;47;5m"}, {0x9E, "\x1b[0;93;44;5m"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE("attribute " + std::to_string(row.attribute));
    TestScreen grid(1, 1);
    grid.set(1, 1, 'x', row.attribute);
    EXPECT_EQ(RenderScreenAnsi(grid.image(), 1),
              "\x1b[0m\x1b[H\x1b[2J" + row.selectGraphics + "x\x1b[0m\x1b[1;1H");
  }
}

TEST(AnsiScreen, ShorterTerminalScrollsSoTheLastRowStaysShown) {
  struct Case {
    int gridRows;
    int terminalRows;
    std::int16_t cursorRow;
    std::string cursorSequence;
  };
  const Case cases[] = {
      {25, 25, 24, "\x1b[24;1H"}, {25, 24, 24, "\x1b[23;1H"}, {25, 20, 24, "\x1b[19;1H"},
      {25, 24, 1, "\x1b[1;1H"},   {25, 0, 24, "\x1b[24;1H"},  {50, 50, 24, "\x1b[24;1H"},
      {25, 25, 99, "\x1b[25;1H"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(std::to_string(row.gridRows) + " rows on " + std::to_string(row.terminalRows) +
                 ", cursor row " + std::to_string(row.cursorRow));
    TestScreen grid(80, row.gridRows);
    grid.cursorRow = row.cursorRow;
    const std::string output = RenderScreenAnsi(grid.image(), row.terminalRows);
    // Every row is written from the top, one line break between rows: a shorter terminal
    // scrolls by the difference.
    std::size_t lineBreaks = 0;
    for (std::size_t at = output.find("\r\n"); at != std::string::npos;
         at = output.find("\r\n", at + 1)) {
      ++lineBreaks;
    }
    EXPECT_EQ(lineBreaks, static_cast<std::size_t>(row.gridRows - 1));
    EXPECT_TRUE(output.ends_with("\x1b[0m" + row.cursorSequence))
        << output.substr(output.size() - 20);
  }
}

}  // namespace
