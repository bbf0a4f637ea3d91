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
      {0x70, 0x70}, {0x0134, 0x34}, {0, 0},         {0xFE, 0xFE},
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

void SetCell(ScreenGrid& grid, int row, int column, std::uint8_t character,
             std::uint8_t attribute) {
  grid.cells[static_cast<std::size_t>((row - 1) * grid.columns + (column - 1))] = {character,
                                                                                   attribute};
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
  EXPECT_EQ(RenderScreenPlain(grid, PlainRows::UpToLastText), "  AB\n\n C\xE2\x96\x91\n");
  EXPECT_EQ(RenderScreenPlain(grid, PlainRows::TextOnly), "  AB\n C\xE2\x96\x91\n");
}

TEST(ScreenRendering, PlainTextOfABlankScreenIsEmpty) {
  EXPECT_EQ(RenderScreenPlain(SmallGrid(80, 25), PlainRows::UpToLastText), "");
  EXPECT_EQ(RenderScreenPlain(SmallGrid(80, 25), PlainRows::TextOnly), "");
}

TEST(ScreenRendering, ImageShowsTheGridAndItsCursor) {
  ScreenGrid grid = SmallGrid(4, 3);
  SetCell(grid, 3, 4, 'q', 0x4B);
  grid.cursorRow = 30;
  grid.cursorColumn = -2;
  const ScreenImage image = ImageOf(grid);
  EXPECT_EQ(image.cells, grid.cells.data());
  EXPECT_EQ(image.columns, 4);
  EXPECT_EQ(image.rows, 3);
  EXPECT_EQ(image.cursorRow, 30);
  EXPECT_EQ(image.cursorColumn, -2);
  EXPECT_EQ(image.cells[11].character, 'q');
}

TEST(ScreenRendering, PlainTextKeepsAFullLastRow) {
  ScreenGrid grid = SmallGrid(3, 2);
  SetCell(grid, 2, 1, 'x', 0x07);
  SetCell(grid, 2, 3, 0xFF, 0x07);  // shows as a no-break space, which is not a blank
  EXPECT_EQ(RenderScreenPlain(grid, PlainRows::UpToLastText), "\nx \xC2\xA0\n");
  EXPECT_EQ(RenderScreenPlain(grid, PlainRows::TextOnly), "x \xC2\xA0\n");
}

}  // namespace
