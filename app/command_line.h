#pragma once
// The command line: pieces split at every "/", upper-cased, each tested against every switch.

#include <cstdint>
#include <string>
#include <string_view>

struct CommandLine {
  std::string runCommand;    // "RESET", "MARK", "OUTPUT" or empty
  std::int16_t shareMode = 0;  // -1 when a /S piece is present
  std::string forcedFormat;  // empty, or exactly three characters from the last /F
  std::string outputPath;    // the last /O value, trimmed
};

// Parses a command tail (leading blanks and tabs already removed). Never fails.
CommandLine parseCommandLine(std::string_view tail);
