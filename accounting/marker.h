#pragma once
// The marker between a /MARK run and the next normal run of a node: programDir +
// "VSMARKER." + nodeExt, 8 bytes: the log's size then (-1 without a log) and the time of day.
// The marker's own file date and time are the mark's, which tells a visit over midnight from a
// clock set back where the system keeps them as set.

#include <cstdint>
#include <string>
#include <string_view>

#include "support/failure.h"

struct MarkerRecord {
  std::int32_t markedLogSize = -1;  // bytes of the activity log at the mark, -1 when absent
  std::int32_t markedSeconds = 0;   // seconds since midnight at the mark
  // Day number of the mark's date, from the marker's file date when its time of day is the
  // marked one within 2 seconds; 0 when not known (not read from the 8 bytes).
  std::int16_t markedDay = 0;
};

// Whole minutes of the visit from the mark to the run's start (runStartSeconds, on the day
// runStartDay). A mark later in the day than the start is a visit over midnight, a day later,
// when the mark's date is an earlier one or is not known. A start earlier than the mark on
// the mark's own day, or on a date before it, means the clock was set back since the mark (a
// fall-back of daylight saving time, a correction): the visit counts 0 minutes rather than
// nearly a day.
std::int32_t visitMinutes(const MarkerRecord& marker, std::int32_t runStartSeconds,
                          std::int16_t runStartDay);

// Where in a log of logLength bytes (64 bits) the scan of a marked size begins: the 32-bit
// size a marker holds is the low half of a log's size, so the last offset at or below the
// log's length whose low 32 bits are those, exact for any visit that wrote less than 4 GiB. A
// log shorter than the marked size (cut or replaced since the mark) gives the marked size,
// past its end; so does an unknown length (-1).
std::int64_t markedLogOffset(std::int32_t markedLogSize, std::int64_t logLength);

std::string markerPath(std::string_view programDir, std::string_view nodeExt);
// The activity log of a node: logDir + "ACTIVITY." + nodeExt, joined as they stand.
std::string activityLogPath(std::string_view logDir, std::string_view nodeExt);

// Records the log's present size and the time of day in the node's marker, replacing any
// marker there, and gives the marker the mark's date and time (a failure to is not reported).
// A failed create is not reported (the open after it fails instead).
[[nodiscard]] StageResult writeMarker(std::string_view programDir, std::string_view logDir,
                                      std::string_view nodeExt);
// Reads the node's marker into marker, with the mark's day where the marker's file date tells
// it, and deletes it. Without a marker the run is refused;
// a marker that cannot be opened, read (fewer than 8 bytes) or closed stays where it is.
// A failed delete is not reported.
[[nodiscard]] StageResult takeMarker(std::string_view programDir, std::string_view nodeExt,
                                     MarkerRecord& marker);
// Reads the node's marker into marker, opened for reading only, and leaves it where it is.
[[nodiscard]] StageResult peekMarker(std::string_view programDir, std::string_view nodeExt,
                                     MarkerRecord& marker);
