#pragma once
// The text screen: a grid of cells (character byte, attribute byte) with the PC's cell,
// colour, clearing and cursor rules, shown on the terminal when the run ends.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/platform.h"

// Writes the text's bytes into consecutive cells from (row, column), both 1-based, wrapping
// into the next row; nothing goes past the last cell. Colour 255 keeps the cells' attributes;
// otherwise the low 8 bits are the attribute. The cursor does not move.
void PrintAt(std::string_view text, std::int16_t row, std::int16_t column, std::int16_t colour);
// Blanks every cell with attribute 7 and puts the cursor at row 1, column 1.
void ClearScreen();
// Moves the cursor; a coordinate left out keeps its current value.
void PlaceCursor(std::optional<std::int16_t> row, std::optional<std::int16_t> column);

// Shows what was drawn, if anything. On the screen itself (a terminal, the DOS console) the
// platform shows the cells. Otherwise plain text goes out: for a failure report, on the error
// stream, only the rows that hold text (the banner and the error line), so that a batch log
// gets the failure in a few lines; else, on standard output, every row up to the last one with
// text. A run that drew nothing writes nothing.
void ShowScreen(bool asError);

// The whole screen as the program sees it.
struct ScreenGrid {
  int columns = 80;
  int rows = 25;
  std::vector<ScreenCell> cells;  // rows * columns cells, row by row
  std::int16_t cursorRow = 1;     // 1-based, as last placed; not clipped to the grid
  std::int16_t cursorColumn = 1;
  bool drawn = false;  // true once the screen was cleared or a cell was written
};

// The screen drawn so far. Its size is chosen at first use: on a terminal as wide as the
// terminal (80 when it cannot tell) and at least 25 rows high, otherwise 80 x 25.
const ScreenGrid& CurrentScreen();
// Starts again with a blank grid of the given size on which nothing has been drawn, so that
// tests need not depend on what standard output is.
void ResetScreen(int columns, int rows);

// The grid as the platform takes it.
ScreenImage ImageOf(const ScreenGrid& grid);

// Which rows plain text keeps.
enum class PlainRows {
  UpToLastText,  // rows 1 to the last row holding text, blank ones kept for the layout
  TextOnly,      // only the rows holding text
};
// The grid as plain UTF-8 text (code page 437 glyphs), each row kept without trailing blanks
// and ending in LF; a row holds text when it has a character other than a blank or NUL.
// Empty when every cell is blank.
std::string RenderScreenPlain(const ScreenGrid& grid, PlainRows rows);
