#pragma once
// Checking a node's DOOR.SYS before callers come: read as a run reads it, with what the run
// would take from it and the shape of the file that decides whether it can (its line ends and
// lines). Only reads.

#include <cstdint>
#include <string>
#include <string_view>

#include "host/door_sys.h"
#include "support/failure.h"

// The lines a run takes from DOOR.SYS: the port, the node, the caller, the log's directory.
constexpr std::int32_t kDoorSysLastLineRead = 34;

struct DoorSysLineEnds {
  std::int32_t crLf = 0;               // CR LF pairs
  std::int32_t lineFeedAlone = 0;      // LF not after a CR
  std::int32_t lonelyCr = 0;           // CR followed by a byte other than LF: it eats that byte
  std::int32_t firstLonelyCrLine = 0;  // line (as the file layer counts) of the first of those
};

struct DoorSysCheck {
  std::string name;  // the file read
  std::int32_t size = -1;
  std::int32_t lineCount = -1;  // lines as this platform's reader counts them
  DoorSysLineEnds ends;
  StageResult failure;  // what stops a run (readDoorSys's failure, as the run reports it)
  DoorSys door;         // what the run takes, when failure is empty
};

// Reads the drop file at name (DOOR.SYS of a node's directory, or any drop file) as a run does.
// A failure to read the bytes for the line-end count is left to failure as well.
DoorSysCheck checkDoorSys(std::string_view name);

// Line 4 as a node number: 1 to 3 digits. Anything else still gives a node extension, the last
// three characters, but one that may be another node's.
bool isNodeNumber(std::string_view nodeLine);

// Whether line 34 ends where a file name may follow it: empty (the node's directory), or a
// final "\", "/" or drive ":".
bool endsAsDirectory(std::string_view logDir);
