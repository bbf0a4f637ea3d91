// The start-up check of VS286 and VS386 on x86-64: before anything built for the program's
// processor level runs (the C++ library's and the program's own initialisers included), a
// processor below that level gets the fatal report naming the program that runs on it, and
// return code 0, instead of dying of an illegal instruction. This file is compiled for the
// baseline and uses only the C library: the rest of the program may hold AVX2 instructions
// anywhere the compiler chose to put them.
//
// Built with VS_PROGRAM ("VS386") and VS_PROGRAM_LEVEL (3) defined.

#include <unistd.h>

#include <cstring>

#include "app/banner.h"
#include "support/processor_level.h"

namespace {

constexpr int kWidth = 80;

// The report's text as the fatal report has it: one line of the screen, built up in place.
struct Line {
  char text[kWidth + 1] = {};
  int length = 0;

  void add(const char* part) {
    for (; *part != '\0' && length < kWidth; ++part) text[length++] = *part;
  }
  // Centred as the console centres its bars: (80 - length) / 2 blanks in front.
  void centre(const char* part) {
    const int size = static_cast<int>(std::strlen(part));
    for (int pad = (kWidth - size) / 2; pad > 0; --pad) add(" ");
    add(part);
  }
};

void put(int stream, const char* text, int length) {
  while (length > 0) {
    const ssize_t written = write(stream, text, static_cast<size_t>(length));
    if (written <= 0) return;
    text += written;
    length -= static_cast<int>(written);
  }
}

void put(int stream, const char* text) { put(stream, text, static_cast<int>(std::strlen(text))); }

// On a terminal: the banner's bars black on grey and the report light cyan on red on row 25,
// as the program draws them; otherwise the four lines of text to standard error.
void report(const char* message) {
  Line lines[4];
  lines[0].add("                    ");
  lines[0].add(kBannerTitle);
  lines[1].centre(kBannerVersion);
  lines[2].centre(kBannerSupport);
  lines[3].centre(message);
  if (isatty(1) == 1) {
    put(1, "\x1b[0m\x1b[H\x1b[2J");
    for (int row = 0; row < 4; ++row) {
      put(1, row < 3 ? "\x1b[0;30;47m" : "\x1b[25;1H\x1b[0;96;41m");
      put(1, lines[row].text, lines[row].length);
      for (int column = lines[row].length; column < kWidth; ++column) put(1, " ");
      put(1, row < 3 ? "\x1b[0m\r\n" : "\x1b[0m\x1b[25;1H");
    }
    return;
  }
  for (Line& line : lines) {
    while (line.length > 0 && line.text[line.length - 1] == ' ') --line.length;
    line.text[line.length] = '\0';
    line.add("\n");
    put(2, line.text, line.length);
  }
}

const char* const kPrograms[] = {"VS88", "VS286", "VS386"};
const char* const kLevelNeeds[] = {"", "x86-64-v2 processor (SSE4.2, POPCNT)",
                                   "x86-64-v3 processor (AVX2)"};

void checkLevel(int, char**, char**) {
  const int level = ProcessorLevel();
  if (level >= VS_PROGRAM_LEVEL) return;
  Line message;
  message.add(VS_PROGRAM " needs an ");
  message.add(kLevelNeeds[VS_PROGRAM_LEVEL - 1]);
  message.add(": run ");
  message.add(kPrograms[level - 1]);
  message.add(" on this one");
  report(message.text);
  _exit(0);
}

}  // namespace

// Run by the C library before every initialiser of the program and its libraries.
__attribute__((section(".preinit_array"), used)) void (*const vsLevelGuard)(int, char**, char**) =
    checkLevel;
