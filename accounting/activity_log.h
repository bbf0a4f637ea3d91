#pragma once
// The node's activity log: the minutes since the mark, and the door's events logged since then
// (counted by accounting/log_scan.h).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "accounting/activity_counts.h"
#include "accounting/log_scan.h"
#include "support/failure.h"

// Whole minutes from the mark to the start of the run; a mark later in the day than the
// start means the run started on the next day. Stretches over a day count modulo one day.
std::int32_t minutesSinceMark(std::int32_t runStartSeconds, std::int32_t markedSeconds);

// Reads the log from byte markedLogSize to its end and adds the events of every line to
// counts. A log that has not grown, was cut shorter, or was absent at the mark (-1) adds
// nothing and is no failure. Fails on an open, seek or read failure (a line of 300
// characters or more before its end is a read failure).
[[nodiscard]] StageResult scanActivityLog(std::string_view logPath, std::int32_t markedLogSize,
                                          ActivityCounts& counts);
// The same, reading readSize bytes at a time (at least 600), scanning at the level given:
// tests meet the ends of the reads often with small ones, and test every level.
[[nodiscard]] StageResult scanActivityLog(std::string_view logPath, std::int32_t markedLogSize,
                                          ActivityCounts& counts, std::size_t readSize,
                                          ScanLevel level);
