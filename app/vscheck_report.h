#pragma once
// VSCHECK's checks of an installation and of a node, as text for the sysop: one line for each
// thing looked at, and every problem as one line that says its cause, what it costs and the
// fix ("  PROBLEM: ... Fix: ..."). Nothing here writes or creates a file.

#include <cstdint>
#include <string>
#include <string_view>

#include "display/format_rotation.h"

struct CheckReport {
  std::string text;
  int problems = 0;
};

// The program directory: the length of the names formed there, whether this user may create
// files there, VS.HST, and the markers of visits that never ended.
void reportInstallation(std::string_view programDir, CheckReport& report);

// The rotation of display formats: the one the next normal run without /F picks, and the
// formats it never picks. lastUsed is the history's format number.
void reportRotation(std::string_view programDir, const FormatRotation& rotation,
                    std::int16_t lastUsed, CheckReport& report);

// A node: its DOOR.SYS (nodeArgument names the node's directory or a drop file) read as a run
// reads it, what the run would take from it, and the activity log it names.
void reportNode(std::string_view programDir, std::string_view nodeArgument, CheckReport& report);
