#pragma once
// The BBS door drop file DOOR.SYS in the current directory: lines 1, 4, 10 and 34.

#include <cstdint>
#include <string>
#include <string_view>

#include "support/failure.h"

struct DoorSys {
  std::int32_t localUses = 0;   // 1 when the call was made at the BBS's own keyboard (port 0)
  std::int32_t remoteUses = 0;  // 1 otherwise
  std::string nodeExt;          // the node number with leading zeros, three characters
  std::string callerName;       // the caller's full name, control bytes blanked, then trimmed
                                // and blank-filled or cut to 30 characters
  std::string logDir;           // line 34 as it stands: the prefix of the activity log's name
  std::string portLine;         // line 1 and line 4 as read, trimmed, for checking them
  std::string nodeLine;
};

// The caller's name as the program keeps it, from a name as written (line 10, or a stored
// name): each control byte (0-31, 127) a blank, then trimmed and blank-filled or cut to 30.
std::string callerNameText(std::string_view name);

// The drop file a run reads: DOOR.SYS in the current directory.
constexpr char kDoorSysName[] = "DOOR.SYS";

// Reads DOOR.SYS (or the drop file of that name) into door. Fails with "DOOR.SYS does not
// exist." (code -1), or with "[ DOOR.SYS ] " and the file layer's code for any open, read or
// close failure.
[[nodiscard]] StageResult readDoorSys(DoorSys& door, std::string_view name = kDoorSysName);
