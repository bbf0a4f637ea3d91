#pragma once
// The run state: one record for the whole run, set up at the start and by DOOR.SYS.

#include <cstdint>
#include <string>

#include "accounting/activity_counts.h"
#include "app/command_line.h"

struct RunState {
  std::int32_t runStartSeconds = 0;  // seconds since midnight when the run started
  std::int16_t runStartDay = 0;      // the day number of the date then
  std::string programDir;            // where the executable lives, with its final separator
  RunCommand runCommand = RunCommand::None;
  ShareMode shareMode = ShareMode::Off;  // On with /S: the history is written under a lock
  std::string forcedFormat;              // empty, or three characters from /F
  std::string outputPath;                // the display file, from /O
  std::string nodeExt;                   // from DOOR.SYS
  std::string logDir;                    // from DOOR.SYS
  std::string callerName = std::string(30, '\0');  // from DOOR.SYS; zero bytes until then
  ActivityCounts counts;                           // this run's events
};
