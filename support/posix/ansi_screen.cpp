#include "support/posix/ansi_screen.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "support/cp437.h"

namespace {

// The PC numbers its colours blue = 1, green = 2, red = 4; ANSI has red = 1 and blue = 4.
int AnsiColour(int pcColour) {
  return (pcColour & 2) | ((pcColour & 1) << 2) | ((pcColour & 4) >> 2);
}

std::string SelectGraphics(std::uint8_t attribute) {
  const int foreground = ((attribute & 0x08) ? 90 : 30) + AnsiColour(attribute & 0x07);
  const int background = 40 + AnsiColour((attribute >> 4) & 0x07);
  std::string sequence = "\x1b[0;" + std::to_string(foreground) + ";" + std::to_string(background);
  if (attribute & 0x80) sequence += ";5";
  return sequence + "m";
}

}  // namespace

std::string RenderScreenAnsi(const ScreenImage& screen, int terminalRows) {
  std::string output = "\x1b[0m\x1b[H\x1b[2J";
  for (int row = 0; row < screen.rows; ++row) {
    // Reset before each line break: a line scrolled in takes the current background.
    if (row > 0) output += "\x1b[0m\r\n";
    int currentAttribute = -1;
    for (int column = 0; column < screen.columns; ++column) {
      const ScreenCell& cell = screen.cells[row * screen.columns + column];
      if (cell.attribute != currentAttribute) {
        output += SelectGraphics(cell.attribute);
        currentAttribute = cell.attribute;
      }
      output += Cp437Glyph(cell.character);
    }
  }
  output += "\x1b[0m";
  // Writing the rows scrolled the first ones off a shorter terminal.
  const int shownRows = terminalRows > 0 ? std::min(terminalRows, screen.rows) : screen.rows;
  const int scrolledRows = screen.rows - shownRows;
  const int cursorRow = std::clamp(screen.cursorRow - scrolledRows, 1, std::max(shownRows, 1));
  const int cursorColumn = std::clamp(screen.cursorColumn, 1, std::max(screen.columns, 1));
  return output + "\x1b[" + std::to_string(cursorRow) + ";" + std::to_string(cursorColumn) + "H";
}
