#include "app/screen.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const ScreenCell& CellAt(int row, int column) {
  const ScreenGrid& screen = CurrentScreen();
  return screen.cells[static_cast<std::size_t>((row - 1) * screen.columns + (column - 1))];
}

// The characters of cells [firstColumn, lastColumn] of a row.
std::string RowText(int row, int firstColumn, int lastColumn) {
  std::string text;
  for (int column = firstColumn; column <= lastColumn; ++column) {
    text += static_cast<char>(CellAt(row, column).character);
  }
  return text;
}

void ExpectAttributes(int row, int firstColumn, int lastColumn, std::uint8_t attribute) {
  for (int column = firstColumn; column <= lastColumn; ++column) {
    EXPECT_EQ(CellAt(row, column).attribute, attribute) << "row " << row << " column " << column;
  }
}

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetScreen(80, 25);
    ClearScreen();
  }
};

TEST_F(ScreenTest, TextWrapsIntoTheNextRow) {
  PrintAt("0123456789", 1, 75, 0x1E);
  EXPECT_EQ(RowText(1, 74, 80), " 012345");
  EXPECT_EQ(RowText(2, 1, 5), "6789 ");
  ExpectAttributes(1, 75, 80, 0x1E);
  ExpectAttributes(2, 1, 4, 0x1E);
  EXPECT_EQ(CellAt(1, 74).attribute, 7);
  EXPECT_EQ(CellAt(2, 5).attribute, 7);
}

TEST_F(ScreenTest, ColourKeepsOrSetsTheLowEightBits) {
  struct Case {
    std::int16_t colour;
    std::uint8_t attribute;
  };
  const Case cases[] = {
      {0x70, 0x70}, {0x0134, 0x34}, {0, 0}, {0xFE, 0xFE},
      {255, 0x4B},  {-1, 0x4B},     {0x01FF, 0x4B},  // 255 in the low byte keeps the cells' colours
  };
  for (const Case& row : cases) {
    SCOPED_TRACE("colour " + std::to_string(row.colour));
    PrintAt("abc", 3, 1, 0x4B);
    PrintAt("XY", 3, 1, row.colour);
    EXPECT_EQ(RowText(3, 1, 3), "XYc");
    ExpectAttributes(3, 1, 2, row.attribute);
    EXPECT_EQ(CellAt(3, 3).attribute, 0x4B);
  }
}

TEST_F(ScreenTest, NothingIsWrittenPastTheLastCell) {
  PrintAt("ABCDEFGHIJ", 25, 76, 0x0B);
  EXPECT_EQ(RowText(25, 75, 80), " ABCDE");
  ExpectAttributes(25, 76, 80, 0x0B);
  PrintAt("beyond", 26, 1, 0x0B);
  PrintAt("beyond", 1, 2001, 0x0B);
  EXPECT_EQ(CurrentScreen().cells.size(), 80u * 25u);
  EXPECT_EQ(RowText(25, 76, 80), "ABCDE");
}

TEST_F(ScreenTest, CellsBeforeTheFirstAreDroppedAndTheRestWritten) {
  PrintAt("xyAB", 1, -1, 0x0B);
  EXPECT_EQ(RowText(1, 1, 3), "AB ");
}

TEST(Screen, EmptyTextDrawsNothing) {
  ResetScreen(80, 25);
  PrintAt("", 1, 1, 0x70);
  PrintAt("late", 30, 1, 0x70);
  EXPECT_FALSE(CurrentScreen().drawn);
  EXPECT_EQ(CellAt(1, 1).attribute, 7);
  PrintAt("A", 1, 1, 0x70);
  EXPECT_TRUE(CurrentScreen().drawn);
}

TEST(Screen, ClearBlanksEveryRowAndHomesTheCursor) {
  ResetScreen(80, 50);
  PrintAt(std::string(4000, '\xDB'), 1, 1, 0x4E);
  PlaceCursor(40, 33);
  ClearScreen();
  const ScreenGrid& screen = CurrentScreen();
  EXPECT_TRUE(screen.drawn);
  for (std::size_t index = 0; index < screen.cells.size(); ++index) {
    ASSERT_EQ(screen.cells[index].character, ' ') << "cell " << index;
    ASSERT_EQ(screen.cells[index].attribute, 7) << "cell " << index;
  }
  EXPECT_EQ(screen.cursorRow, 1);
  EXPECT_EQ(screen.cursorColumn, 1);
}

TEST_F(ScreenTest, PlaceCursorKeepsACoordinateLeftOut) {
  struct Case {
    std::optional<std::int16_t> row, column;
    std::int16_t expectedRow, expectedColumn;
  };
  const Case cases[] = {
      {std::nullopt, 1, 5, 1},
      {24, 1, 24, 1},
      {7, std::nullopt, 7, 10},
      {std::nullopt, std::nullopt, 5, 10},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE("to " + std::to_string(row.expectedRow) + "," +
                 std::to_string(row.expectedColumn));
    PlaceCursor(5, 10);
    PlaceCursor(row.row, row.column);
    EXPECT_EQ(CurrentScreen().cursorRow, row.expectedRow);
    EXPECT_EQ(CurrentScreen().cursorColumn, row.expectedColumn);
  }
}

ScreenGrid SmallGrid(int columns, int rows) {
  ScreenGrid grid;
  grid.columns = columns;
  grid.rows = rows;
  grid.cells.assign(static_cast<std::size_t>(columns * rows), ScreenCell{' ', 7});
  grid.drawn = true;
  return grid;
}

void SetCell(ScreenGrid& grid, int row, int column, std::uint8_t character, std::uint8_t attribute) {
  grid.cells[static_cast<std::size_t>((row - 1) * grid.columns + (column - 1))] = {character,
                                                                                  attribute};
}

TEST(ScreenRendering, AnsiTextOfASmallGrid) {
  ScreenGrid grid = SmallGrid(3, 2);
  SetCell(grid, 1, 1, 'A', 0x07);
  SetCell(grid, 1, 2, 0x00, 0x07);
  SetCell(grid, 1, 3, 0x01, 0x4B);
  SetCell(grid, 2, 1, 0xDB, 0x70);
  SetCell(grid, 2, 2, 0xB3, 0x70);
  SetCell(grid, 2, 3, 'z', 0x70);
  grid.cursorRow = 2;
  grid.cursorColumn = 3;
  EXPECT_EQ(RenderScreenAnsi(grid, 2),
            "\x1b[0m\x1b[H\x1b[2J"
            "\x1b[0;37;40mA \x1b[0;96;41m\xE2\x98\xBA"
            "\x1b[0m\r\n"
            "\x1b[0;30;47m\xE2\x96\x88\xE2\x94\x82z"
            "\x1b[0m\x1b[2;3H");
}

TEST(ScreenRendering, PcColoursBecomeAnsiColours) {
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
    ScreenGrid grid = SmallGrid(1, 1);
    SetCell(grid, 1, 1, 'x', row.attribute);
    EXPECT_EQ(RenderScreenAnsi(grid, 1),
              "\x1b[0m\x1b[H\x1b[2J" + row.selectGraphics + "x\x1b[0m\x1b[1;1H");
  }
}

TEST(ScreenRendering, ShorterTerminalScrollsSoTheLastRowStaysShown) {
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
    ScreenGrid grid = SmallGrid(80, row.gridRows);
    grid.cursorRow = row.cursorRow;
    const std::string output = RenderScreenAnsi(grid, row.terminalRows);
    // Every row is written from the top, one line break between rows: a shorter terminal
    // scrolls by the difference.
    std::size_t lineBreaks = 0;
    for (std::size_t at = output.find("\r\n"); at != std::string::npos;
         at = output.find("\r\n", at + 1)) {
      ++lineBreaks;
    }
    EXPECT_EQ(lineBreaks, static_cast<std::size_t>(row.gridRows - 1));
    EXPECT_TRUE(output.ends_with("\x1b[0m" + row.cursorSequence)) << output.substr(output.size() - 20);
  }
}

TEST(ScreenRendering, PlainTextEndsAtTheLastRowWithText) {
  ScreenGrid grid = SmallGrid(6, 5);
  SetCell(grid, 1, 3, 'A', 0x70);
  SetCell(grid, 1, 4, 'B', 0x70);
  SetCell(grid, 3, 1, 0x00, 0x07);
  SetCell(grid, 3, 2, 'C', 0x4B);
  SetCell(grid, 3, 3, 0xB0, 0x4B);
  SetCell(grid, 3, 5, 0x00, 0x4B);  // a NUL shows as a blank, trailing ones are dropped too
  SetCell(grid, 4, 6, 0x00, 0x4B);
  EXPECT_EQ(RenderScreenPlain(grid), "  AB\n\n C\xE2\x96\x91\n");
}

TEST(ScreenRendering, PlainTextOfABlankScreenIsEmpty) {
  EXPECT_EQ(RenderScreenPlain(SmallGrid(80, 25)), "");
}

TEST(ScreenRendering, PlainTextKeepsAFullLastRow) {
  ScreenGrid grid = SmallGrid(3, 2);
  SetCell(grid, 2, 1, 'x', 0x07);
  SetCell(grid, 2, 3, 0xFF, 0x07);  // shows as a no-break space, which is not a blank
  EXPECT_EQ(RenderScreenPlain(grid), "\nx \xC2\xA0\n");
}

}  // namespace
