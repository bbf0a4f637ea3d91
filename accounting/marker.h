#pragma once
// The marker between a /MARK run and the next normal run of a node: programDir +
// "VSMARKER." + nodeExt, 8 bytes: the log's size then (-1 without a log) and the time of day.

#include <cstdint>
#include <string>
#include <string_view>

#include "support/failure.h"

struct MarkerRecord {
  std::int32_t markedLogSize = -1;  // bytes of the activity log at the mark, -1 when absent
  std::int32_t markedSeconds = 0;   // seconds since midnight at the mark
};

std::string markerPath(std::string_view programDir, std::string_view nodeExt);
// The activity log of a node: logDir + "ACTIVITY." + nodeExt, joined as they stand.
std::string activityLogPath(std::string_view logDir, std::string_view nodeExt);

// Records the log's present size and the time of day in the node's marker, replacing any
// marker there. A failed create is not reported (the open after it fails instead).
[[nodiscard]] StageResult writeMarker(std::string_view programDir, std::string_view logDir,
                                      std::string_view nodeExt);
// Reads the node's marker into marker and deletes it. Without a marker the run is refused;
// a marker that cannot be opened, read (fewer than 8 bytes) or closed stays where it is.
// A failed delete is not reported.
[[nodiscard]] StageResult takeMarker(std::string_view programDir, std::string_view nodeExt,
                                     MarkerRecord& marker);
// Reads the node's marker into marker, opened for reading only, and leaves it where it is.
[[nodiscard]] StageResult peekMarker(std::string_view programDir, std::string_view nodeExt,
                                     MarkerRecord& marker);
