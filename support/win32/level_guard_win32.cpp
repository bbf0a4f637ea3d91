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

#include "app/level_report.h"
#include "support/processor_level.h"

extern "C" int mainCRTStartup();

namespace {

// The banner and the report as text (CR LF), on the console and redirected alike.
[[noreturn]] void report(int level) {
  LevelReportLine lines[4];
  LevelReportLines(level, lines);
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  for (LevelReportLine& line : lines) {
    line.endText("\r\n");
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
