#pragma once
// The history file programDir + "VS.HST", shared by all nodes: one 74-byte record of running
// totals, the latest caller's name, the day the totals started and the latest display format.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "accounting/activity_counts.h"
#include "support/failure.h"

constexpr std::int32_t kHistorySize = 74;
constexpr std::int32_t kCallerNameWidth = 30;

struct HistoryRecord {
  ActivityCounts totals;                                   // offsets 0 to 39
  std::string lastCallerName = std::string(kCallerNameWidth, '\0');  // offset 40, 30 bytes
  std::int16_t startDay = 0;      // offset 70: day number of the first run since the restart
  std::int16_t formatNumber = 0;  // offset 72: display format of the latest normal run

  bool operator==(const HistoryRecord&) const = default;
};

// How writeHistory writes: New restarts the totals, Update writes the record as it is.
enum class HistoryMode { New, Update };

// Whether the history is written under a lock (/S). The values are the flag's own, 0 and -1.
enum class ShareMode : std::int16_t { Off = 0, On = -1 };

using HistoryBytes = std::array<unsigned char, kHistorySize>;
HistoryBytes encodeHistory(const HistoryRecord& record);
HistoryRecord decodeHistory(const HistoryBytes& bytes);

std::string historyPath(std::string_view programDir);

// Reads the record (no lock). Fewer than 74 bytes is a failed read.
[[nodiscard]] StageResult readHistory(std::string_view programDir, HistoryRecord& record);

// Adds a run's counts to the totals, stores callerName (30 characters) as the last caller and,
// when startDay is 0, sets it to today.
void addRunToHistory(HistoryRecord& record, const ActivityCounts& run,
                     std::string_view callerName);

// Writes the record at offset 0 without truncating the file, under a lock of bytes 0 to 73
// (60 attempts, 18 ticks apart) when shareMode is on. Mode New first resets the record
// (callerName becomes the last caller); an existing history is then overwritten in place and
// cut to 74 bytes, and a missing or empty one is written under a temporary name and renamed
// into place, so that VS.HST is never seen empty.
//
// runCounts, when given with shareMode on, makes the update safe against other nodes: once
// the lock is held the stored record is read again and the run's counts, callerName, the
// start day (when still 0) and record.formatNumber are applied to it; record then holds what
// was written.
[[nodiscard]] StageResult writeHistory(HistoryRecord& record, HistoryMode mode,
                                       std::string_view programDir, ShareMode shareMode,
                                       std::string_view callerName,
                                       const ActivityCounts* runCounts = nullptr);
