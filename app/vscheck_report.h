#pragma once
// VSCHECK's checks of an installation and of a node, as text for the sysop: one line for each
// thing looked at, and every problem as one line that says its cause, what it costs and the
// fix ("  PROBLEM: ... Fix: ..."). Nothing here writes or creates a file.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
// reads it, what the run would take from it, and the activity log it names. Returns the node
// number a run takes from it ("001"), empty when a run could not read it.
std::string reportNode(std::string_view programDir, std::string_view nodeArgument,
                       CheckReport& report);

// Several nodes checked at once, each as reportNode does, then every two that give one node
// number: they share its marker and lose visits.
void reportNodes(std::string_view programDir, const std::vector<std::string>& nodeArguments,
                 CheckReport& report);
