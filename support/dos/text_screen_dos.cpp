// The DOS text screen (VS386.EXE): the adapter and mode through the video BIOS, the picture
// written straight into video memory, the cursor placed by the BIOS.

#include "support/platform.h"

#include <cstdint>

#include "support/dos/real_mode.h"

using namespace dos;

namespace {

constexpr std::uint16_t kMonochromePort = 0x3B4;
constexpr std::uint16_t kMonochromeScreen = 0xB000;
constexpr std::uint16_t kColourScreen = 0xB800;
constexpr std::uint16_t kCgaStatusPort = 0x3DA;
constexpr std::uint16_t kBlankCell = 0x0720;  // a blank in light grey on black

struct Adapter {
  bool checked = false;
  std::uint16_t screenSegment = kColourScreen;
  bool retraceWait = false;
  bool egaInformation = false;  // the EGA information service answers
};

Adapter adapter;

// Once a run: screen memory by the CRT controller's port, and whether this is a plain CGA
// (a colour controller, and neither the display-combination service nor the EGA information
// service of the video BIOS answers), which alone needs the retrace wait.
const Adapter& CheckedAdapter() {
  if (adapter.checked) return adapter;
  adapter.checked = true;
  const bool monochrome = PeekWord(kBiosData, 0x63) == kMonochromePort;
  adapter.screenSegment = monochrome ? kMonochromeScreen : kColourScreen;
  Regs combination;
  combination.ax = 0x1A00;
  Video(combination);
  Regs information;
  information.ax = 0x1200;
  information.bx = 0x0010;
  Video(information);
  adapter.egaInformation = (information.bx & 0xFF) != 0x10;
  adapter.retraceWait = !monochrome && (combination.ax & 0xFF) != 0x1A && !adapter.egaInformation;
  return adapter;
}

struct VideoMode {
  std::uint8_t mode;
  std::uint8_t columns;
  std::uint8_t page;
};

VideoMode CurrentVideoMode() {
  Regs r;
  r.ax = 0x0F00;  // AL mode, AH columns, BH active page
  Video(r);
  return VideoMode{static_cast<std::uint8_t>(r.ax & 0x7F), static_cast<std::uint8_t>(r.ax >> 8),
                   static_cast<std::uint8_t>(r.bx >> 8)};
}

bool IsTextMode(std::uint8_t mode) { return mode <= 3 || mode == 7; }

// 25 rows, unless the controller is a colour one and the EGA information service answers:
// then the BIOS's count at 0040:0084 (rows minus one).
int ScreenRows() {
  const Adapter& video = CheckedAdapter();
  if (video.screenSegment == kMonochromeScreen || !video.egaInformation) return 25;
  return PeekByte(kBiosData, 0x84) + 1;
}

// On a plain CGA, writing while the picture is drawn shows snow: each cell is written at the
// start of a retrace, with interrupts off until it is done.
void StoreCell(const Adapter& video, std::uint16_t offset, std::uint16_t cell) {
  if (!video.retraceWait) {
    PokeWord(video.screenSegment, offset, cell);
    return;
  }
  while (InByte(kCgaStatusPort) & 1) {
  }
  while (!(InByte(kCgaStatusPort) & 1)) {
  }
  asm volatile("cli" ::: "memory");
  PokeWord(video.screenSegment, offset, cell);
  asm volatile("sti" ::: "memory");
}

// IOCTL 4400h device information: bit 7 a device, bit 1 the console's output.
bool IsConsole(std::uint16_t handle) {
  Regs r;
  r.ax = 0x4400;
  r.bx = handle;
  if (Dos(r)) return false;
  return (r.dx & 0x80) != 0 && (r.dx & 0x02) != 0;
}

int Clamp(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

}  // namespace

bool PlatformIsTerminal(OutputStream) {
  return IsConsole(kStandardOutput) && IsTextMode(CurrentVideoMode().mode);
}

void PlatformTerminalSize(int& columns, int& rows) {
  columns = CurrentVideoMode().columns;
  rows = ScreenRows();
}

void PlatformShowScreen(const ScreenImage& screen) {
  const Adapter& video = CheckedAdapter();
  const VideoMode mode = CurrentVideoMode();
  const int columns = mode.columns;
  const int rows = ScreenRows();
  // The clear: the whole window scrolled up by its height, blanks in attribute 7.
  Regs scroll;
  scroll.ax = 0x0600;
  scroll.bx = 0x0700;
  scroll.cx = 0;
  scroll.dx = static_cast<std::uint16_t>(((rows - 1) << 8) | (columns - 1));
  Video(scroll);
  // Then only the cells that differ from the cleared screen, at their places on page 0.
  const int shownRows = screen.rows < rows ? screen.rows : rows;
  const int shownColumns = screen.columns < columns ? screen.columns : columns;
  for (int row = 0; row < shownRows; ++row) {
    for (int column = 0; column < shownColumns; ++column) {
      const ScreenCell& cell = screen.cells[row * screen.columns + column];
      const auto word = static_cast<std::uint16_t>(cell.character | (cell.attribute << 8));
      if (word == kBlankCell) continue;
      StoreCell(video, static_cast<std::uint16_t>(2 * (row * columns + column)), word);
    }
  }
  Regs cursor;
  cursor.ax = 0x0200;  // BH the active page, DH row, DL column, both 0-based
  cursor.bx = static_cast<std::uint16_t>(mode.page << 8);
  cursor.dx = static_cast<std::uint16_t>((Clamp(screen.cursorRow, 1, rows) - 1) << 8 |
                                         (Clamp(screen.cursorColumn, 1, columns) - 1));
  Video(cursor);
}
