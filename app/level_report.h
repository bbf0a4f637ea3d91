#pragma once
// The fatal report of a program started on a processor below its level, as its four lines of
// text (the banner's three bars and the message), for the start-up checks of each platform
// (app/level_guard.cpp, support/win32/level_guard_win32.cpp). Those run before anything built
// for the program's level, so this header uses nothing of the C++ library, and all of it has
// internal linkage: each check compiles its own copy for the baseline, which the linker can
// never swap for one built for a higher level.
//
// Needs VS_PROGRAM ("VS386") and VS_PROGRAM_LEVEL (3) defined.

#include "app/banner.h"

namespace {

constexpr int kLevelReportWidth = 80;

// One line of the report, built up in place; room for a line ending after its 80 columns.
struct LevelReportLine {
  char text[kLevelReportWidth + 3] = {};
  int length = 0;

  void add(const char* part) {
    for (; *part != '\0' && length < kLevelReportWidth; ++part) text[length++] = *part;
  }
  // Centred as the console centres its bars: (80 - length) / 2 blanks in front.
  void centre(const char* part) {
    int size = 0;
    while (part[size] != '\0') ++size;
    for (int pad = (kLevelReportWidth - size) / 2; pad > 0; --pad) add(" ");
    add(part);
  }
  // As a line of text: the blanks at its end dropped, then ending (LF, or CR LF) and a 0.
  void endText(const char* ending) {
    while (length > 0 && text[length - 1] == ' ') --length;
    for (; *ending != '\0'; ++ending) text[length++] = *ending;
    text[length] = '\0';
  }
};

// The banner's bars and, for a processor of the given level (1 to 3), the line naming the
// program that runs on it.
void LevelReportLines(int level, LevelReportLine lines[4]) {
  static const char* const kPrograms[] = {"VS88", "VS286", "VS386"};
  static const char* const kLevelNeeds[] = {"", "x86-64-v2 processor (SSE4.2, POPCNT)",
                                            "x86-64-v3 processor (AVX2)"};
  lines[0].add("                    ");
  lines[0].add(kBannerTitle);
  lines[1].centre(kBannerVersion);
  lines[2].centre(kBannerSupport);
  LevelReportLine message;
  message.add(VS_PROGRAM " needs an ");
  message.add(kLevelNeeds[VS_PROGRAM_LEVEL - 1]);
  message.add(": run ");
  message.add(kPrograms[level - 1]);
  message.add(" on this one");
  lines[3].centre(message.text);
}

}  // namespace
