#include "app/screen.h"

#include <algorithm>
#include <string>

#include "support/cp437.h"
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
    PlatformShowScreen(ImageOf(screen));
    return;
  }
  if (asError) {
    PlatformWriteOutput(OutputStream::Error, RenderScreenPlain(screen, PlainRows::TextOnly));
  } else {
    PlatformWriteOutput(OutputStream::Standard, RenderScreenPlain(screen, PlainRows::UpToLastText));
  }
}

const ScreenGrid& CurrentScreen() { return Screen(); }

void ResetScreen(int columns, int rows) { ScreenMemory() = BlankGrid(columns, rows); }

ScreenImage ImageOf(const ScreenGrid& grid) {
  ScreenImage image;
  image.cells = grid.cells.data();
  image.columns = grid.columns;
  image.rows = grid.rows;
  image.cursorRow = grid.cursorRow;
  image.cursorColumn = grid.cursorColumn;
  return image;
}

std::string RenderScreenPlain(const ScreenGrid& grid, PlainRows rows) {
  std::string output;
  std::string pendingLines;  // blank rows are written only when a later row holds text
  for (int row = 0; row < grid.rows; ++row) {
    const auto rowStart = grid.cells.begin() + static_cast<std::ptrdiff_t>(row) * grid.columns;
    const auto rowEnd = rowStart + grid.columns;
    auto lastShown = std::find_if_not(std::make_reverse_iterator(rowEnd),
                                      std::make_reverse_iterator(rowStart), IsBlank)
                         .base();
    if (lastShown == rowStart) {
      if (rows == PlainRows::UpToLastText) pendingLines += '\n';
      continue;
    }
    output += pendingLines;
    pendingLines.clear();
    for (auto cell = rowStart; cell != lastShown; ++cell) output += Cp437Glyph(cell->character);
    output += '\n';
  }
  return output;
}
