// The start-up check of VS286 and VS386 on x86-64: before anything built for the program's
// processor level runs (the C++ library's and the program's own initialisers included), a
// processor below that level gets the fatal report naming the program that runs on it, and
// return code 0, instead of dying of an illegal instruction. This file is compiled for the
// baseline and uses only the C library: the rest of the program may hold AVX2 instructions
// anywhere the compiler chose to put them.
//
// Built with VS_PROGRAM ("VS386") and VS_PROGRAM_LEVEL (3) defined.

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>

#include "app/level_report.h"
#include "support/processor_level.h"

namespace {

constexpr int kWidth = kLevelReportWidth;
using Line = LevelReportLine;

void put(int stream, const char* text, int length) {
  while (length > 0) {
    const ssize_t written = write(stream, text, static_cast<size_t>(length));
    if (written <= 0) return;
    text += written;
    length -= static_cast<int>(written);
  }
}

void put(int stream, const char* text) { put(stream, text, static_cast<int>(std::strlen(text))); }

// The attribute's colours as the ANSI screen selects them (the PC's red and blue swapped).
void selectColours(int attribute) {
  static const char* const kAnsi[] = {"0", "4", "2", "6", "1", "5", "3", "7"};
  put(1, (attribute & 0x08) != 0 ? "\x1b[0;9" : "\x1b[0;3");
  put(1, kAnsi[attribute & 0x07]);
  put(1, ";4");
  put(1, kAnsi[(attribute >> 4) & 0x07]);
  put(1, "m");
}

// On a terminal: the screen as the program draws it, its size the terminal's (at least 25 rows),
// the banner's bars black on grey, the report light cyan on red on row 25, the cursor at row 1;
// otherwise the four lines of text to standard error.
void report(Line lines[4]) {
  if (isatty(1) == 1) {
    winsize size = {};
    const bool sized = ioctl(1, TIOCGWINSZ, &size) == 0;
    const int columns = sized && size.ws_col > 0 ? size.ws_col : kWidth;
    const int rows = sized && size.ws_row > 25 ? size.ws_row : 25;
    put(1, "\x1b[0m\x1b[H\x1b[2J");
    for (int row = 1; row <= rows; ++row) {
      if (row > 1) put(1, "\x1b[0m\r\n");
      const Line* line = row <= 3 ? &lines[row - 1] : row == 25 ? &lines[3] : nullptr;
      const int barWidth = line != nullptr ? (columns < kWidth ? columns : kWidth) : 0;
      if (barWidth > 0) {
        selectColours(row == 25 ? 0x4B : 0x70);
        put(1, line->text, line->length < barWidth ? line->length : barWidth);
        for (int column = line->length; column < barWidth; ++column) put(1, " ");
      }
      if (columns > barWidth) {
        selectColours(0x07);
        for (int column = barWidth; column < columns; ++column) put(1, " ");
      }
    }
    put(1, "\x1b[0m\x1b[1;1H");
    return;
  }
  for (int i = 0; i < 4; ++i) {
    lines[i].endText("\n");
    put(2, lines[i].text, lines[i].length);
  }
}

void checkLevel(int, char**, char**) {
  const int level = ProcessorLevel();
  if (level >= VS_PROGRAM_LEVEL) return;
  Line lines[4];
  LevelReportLines(level, lines);
  report(lines);
  _exit(0);
}

}  // namespace

// Run by the C library before every initialiser of the program and its libraries.
__attribute__((section(".preinit_array"), used)) void (*const vsLevelGuard)(int, char**,
                                                                            char**) = checkLevel;
