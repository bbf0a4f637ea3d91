#include "app/screen.h"

#include <algorithm>
#include <string>

#include "app/cp437.h"
#include "support/platform.h"

namespace {

constexpr int kPlainColumns = 80;
constexpr int kMinimumRows = 25;  // the layouts put their last line on row 25
constexpr std::uint8_t kClearAttribute = 7;

ScreenGrid BlankGrid(int columns, int rows) {
  ScreenGrid grid;
  grid.columns = columns;
  grid.rows = rows;
  grid.cells.assign(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows),
                    ScreenCell{});
  return grid;
}

// The grid stands for the PC's screen memory, so it is sized after the device the run will
// be shown on.
ScreenGrid GridForStandardOutput() {
  if (!PlatformIsTerminal(OutputStream::Standard)) return BlankGrid(kPlainColumns, kMinimumRows);
  int columns = 0;
  int rows = 0;
  PlatformTerminalSize(columns, rows);
  return BlankGrid(columns > 0 ? columns : kPlainColumns, std::max(rows, kMinimumRows));
}

std::optional<ScreenGrid>& ScreenMemory() {
  static std::optional<ScreenGrid> screen;
  return screen;
}

ScreenGrid& Screen() {
  std::optional<ScreenGrid>& screen = ScreenMemory();
  if (!screen) screen = GridForStandardOutput();
  return *screen;
}

bool IsBlank(const ScreenCell& cell) { return cell.character == ' ' || cell.character == 0; }

// The PC numbers its colours blue = 1, green = 2, red = 4; ANSI has red = 1 and blue = 4.
int AnsiColour(int pcColour) {
  return (pcColour & 2) | ((pcColour & 1) << 2) | ((pcColour & 4) >> 2);
}

std::string SelectGraphics(std::uint8_t attribute) {
  const int foreground = ((attribute & 0x08) ? 90 : 30) + AnsiColour(attribute & 0x07);
  const int background = 40 + AnsiColour((attribute >> 4) & 0x07);
  std::string sequence = "\x1b[0;" + std::to_string(foreground) + ";" +
                         std::to_string(background);
  if (attribute & 0x80) sequence += ";5";
  return sequence + "m";
}

}  // namespace

void PrintAt(std::string_view text, std::int16_t row, std::int16_t column, std::int16_t colour) {
  ScreenGrid& screen = Screen();
  const bool keepAttributes = (colour & 0xFF) == 0xFF;
  const auto attribute = static_cast<std::uint8_t>(colour & 0xFF);
  const auto cellCount = static_cast<std::int64_t>(screen.cells.size());
  // Cells lie row after row, so a text running off the end of a row continues on the next.
  std::int64_t offset = (static_cast<std::int64_t>(row) - 1) * screen.columns +
                        (static_cast<std::int64_t>(column) - 1);
  for (const char byte : text) {
    if (offset >= cellCount) break;
    if (offset >= 0) {
      ScreenCell& cell = screen.cells[static_cast<std::size_t>(offset)];
      cell.character = static_cast<std::uint8_t>(byte);
      if (!keepAttributes) cell.attribute = attribute;
      screen.drawn = true;
    }
    ++offset;
  }
}

void ClearScreen() {
  ScreenGrid& screen = Screen();
  std::fill(screen.cells.begin(), screen.cells.end(), ScreenCell{' ', kClearAttribute});
  screen.cursorRow = 1;
  screen.cursorColumn = 1;
  screen.drawn = true;
}

void PlaceCursor(std::optional<std::int16_t> row, std::optional<std::int16_t> column) {
  ScreenGrid& screen = Screen();
  if (row) screen.cursorRow = *row;
  if (column) screen.cursorColumn = *column;
}

void ShowScreen(bool asError) {
  const ScreenGrid& screen = Screen();
  if (!screen.drawn) return;
  if (PlatformIsTerminal(OutputStream::Standard)) {
    int columns = 0;
    int rows = 0;
    PlatformTerminalSize(columns, rows);
    PlatformWriteOutput(OutputStream::Standard, RenderScreenAnsi(screen, rows));
    return;
  }
  PlatformWriteOutput(asError ? OutputStream::Error : OutputStream::Standard,
                      RenderScreenPlain(screen));
}

const ScreenGrid& CurrentScreen() { return Screen(); }

void ResetScreen(int columns, int rows) { ScreenMemory() = BlankGrid(columns, rows); }

std::string RenderScreenAnsi(const ScreenGrid& grid, int terminalRows) {
  std::string output = "\x1b[0m\x1b[H\x1b[2J";
  for (int row = 0; row < grid.rows; ++row) {
    // Reset before each line break: a line scrolled in takes the current background.
    if (row > 0) output += "\x1b[0m\r\n";
    int currentAttribute = -1;
    for (int column = 0; column < grid.columns; ++column) {
      const ScreenCell& cell = grid.cells[static_cast<std::size_t>(row * grid.columns + column)];
      if (cell.attribute != currentAttribute) {
        output += SelectGraphics(cell.attribute);
        currentAttribute = cell.attribute;
      }
      output += Cp437Glyph(cell.character);
    }
  }
  output += "\x1b[0m";
  // Writing the rows scrolled the first ones off a shorter terminal.
  const int shownRows = terminalRows > 0 ? std::min(terminalRows, grid.rows) : grid.rows;
  const int scrolledRows = grid.rows - shownRows;
  const int cursorRow = std::clamp(grid.cursorRow - scrolledRows, 1, std::max(shownRows, 1));
  const int cursorColumn = std::clamp<int>(grid.cursorColumn, 1, std::max(grid.columns, 1));
  return output + "\x1b[" + std::to_string(cursorRow) + ";" + std::to_string(cursorColumn) + "H";
}

std::string RenderScreenPlain(const ScreenGrid& grid) {
  std::string output;
  std::string pendingLines;  // blank rows are written only when a later row holds text
  for (int row = 0; row < grid.rows; ++row) {
    const auto rowStart = grid.cells.begin() + static_cast<std::ptrdiff_t>(row) * grid.columns;
    const auto rowEnd = rowStart + grid.columns;
    auto lastShown = std::find_if_not(std::make_reverse_iterator(rowEnd),
                                      std::make_reverse_iterator(rowStart), IsBlank).base();
    if (lastShown == rowStart) {
      pendingLines += '\n';
      continue;
    }
    output += pendingLines;
    pendingLines.clear();
    for (auto cell = rowStart; cell != lastShown; ++cell) output += Cp437Glyph(cell->character);
    output += '\n';
  }
  return output;
}
