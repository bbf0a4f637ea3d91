#pragma once
// The command line: pieces split at every "/", upper-cased, each tested against every switch.

#include <cstdint>
#include <string>
#include <string_view>

#include "accounting/history.h"

// What the run does: the last of /RESET, /MARK and /O on the line; None shows the usage.
enum class RunCommand { None, Reset, Mark, Output };

struct CommandLine {
  RunCommand runCommand = RunCommand::None;
  ShareMode shareMode = ShareMode::Off;  // On when a /S piece is present
  std::string forcedFormat;              // empty, or exactly three characters from the last /F
  std::string outputPath;                // the last /O value, trimmed
};

// Parses a command tail (leading blanks and tabs already removed). Never fails.
CommandLine parseCommandLine(std::string_view tail);
