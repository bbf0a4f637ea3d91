// The start-up check of VS286.EXE and VS386.EXE: the program's entry point, before the C
// runtime's start-up and so before any initialiser built for the program's processor level. A
// processor below that level gets the fatal report naming the program that runs on it, and
// return code 0, instead of dying of an illegal instruction. This file is compiled for the
// baseline and calls only the system: the rest of the program may hold AVX2 instructions
// anywhere the compiler chose to put them.
//
// Built with VS_PROGRAM ("VS386") and VS_PROGRAM_LEVEL (3) defined; linked with this entry
// point (-e VsLevelGuardEntry).

#include <windows.h>

#include "app/banner.h"
#include "support/processor_level.h"

extern "C" int mainCRTStartup();

namespace {

constexpr int kWidth = 80;

// One line of the report, built up in place, ending in CR LF as a DOS text line.
struct Line {
  char text[kWidth + 3] = {};
  int length = 0;

  void add(const char* part) {
    for (; *part != '\0' && length < kWidth; ++part) text[length++] = *part;
  }
  // Centred as the console centres its bars: (80 - length) / 2 blanks in front.
  void centre(const char* part) {
    int size = 0;
    while (part[size] != '\0') ++size;
    for (int pad = (kWidth - size) / 2; pad > 0; --pad) add(" ");
    add(part);
  }
  void end() {
    while (length > 0 && text[length - 1] == ' ') --length;
    text[length++] = '\r';
    text[length++] = '\n';
  }
};

const char* const kPrograms[] = {"VS88", "VS286", "VS386"};
const char* const kLevelNeeds[] = {"", "x86-64-v2 processor (SSE4.2, POPCNT)",
                                   "x86-64-v3 processor (AVX2)"};

// The banner and the report as text, on the console and redirected alike.
[[noreturn]] void report(int level) {
  Line lines[4];
  lines[0].add("                    ");
  lines[0].add(kBannerTitle);
  lines[1].centre(kBannerVersion);
  lines[2].centre(kBannerSupport);
  lines[3].add(VS_PROGRAM " needs an ");
  lines[3].add(kLevelNeeds[VS_PROGRAM_LEVEL - 1]);
  lines[3].add(": run ");
  lines[3].add(kPrograms[level - 1]);
  lines[3].add(" on this one");
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  for (Line& line : lines) {
    line.end();
    DWORD written = 0;
    if (output != INVALID_HANDLE_VALUE && output != nullptr) {
      WriteFile(output, line.text, static_cast<DWORD>(line.length), &written, nullptr);
    }
  }
  ExitProcess(0);
}

}  // namespace

extern "C" int VsLevelGuardEntry() {
  const int level = ProcessorLevel();
  if (level < VS_PROGRAM_LEVEL) report(level);
  return mainCRTStartup();
}
