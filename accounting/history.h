#pragma once
// The history file programDir + "VS.HST", shared by all nodes: one 74-byte record of running
// totals, the latest caller's name, the day the totals started and the latest display format.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "accounting/activity_counts.h"
#include "accounting/record_lock.h"
#include "support/failure.h"

constexpr std::int32_t kHistorySize = 74;
constexpr std::int32_t kCallerNameWidth = 30;

struct HistoryRecord {
  ActivityCounts totals;                                             // offsets 0 to 39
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

// Length of VS.HST, 64 bits wide (a history of 4 GiB is not an empty one); -1 when it is
// missing (or cannot be measured). One that a directory search finds missing or empty is
// opened to make sure: DOSBox's listing of a directory misses a file that another DOSBox made,
// while an open by name finds it.
std::int64_t storedHistoryLength(std::string_view programDir);

// Reads the record (no lock). Fewer than 74 bytes is a failed read. A run in share mode reads
// with readHistoryLocked instead. With lockedWaits, a read refused because another node holds
// the record (a locking or sharing conflict, or access denied, as SMB servers refuse a read of
// locked bytes) is tried again after 9 ticks, up to that many times: for a reader that takes
// no lock.
[[nodiscard]] StageResult readHistory(std::string_view programDir, HistoryRecord& record,
                                      int lockedWaits = 0);

// Adds a run's counts to the totals, stores callerName (30 characters) as the last caller and,
// when startDay is 0, sets it to today.
void addRunToHistory(HistoryRecord& record, const ActivityCounts& run, std::string_view callerName);

// Writes the record at offset 0 without truncating the file, under a lock of bytes 0 to 73
// (60 attempts, 18 ticks apart; the lock directory where the system has no byte-range locks)
// when shareMode is on. Mode New first resets the record
// (callerName becomes the last caller); an existing history is then overwritten in place and
// cut to 74 bytes, and a missing or empty one is written under a temporary name and renamed
// into place, so that VS.HST is never seen empty.
[[nodiscard]] StageResult writeHistory(HistoryRecord& record, HistoryMode mode,
                                       std::string_view programDir, ShareMode shareMode,
                                       std::string_view callerName);

// A normal run's read and write in share mode, through one open: the record is locked before
// it is read and stays locked until it is written back, so no two nodes add to the same
// totals, and no node reads bytes another node holds (where locks are mandatory, as on SMB
// shares and DOS with SHARE, such a read is refused). The same 60 tries, 18 ticks apart, and
// the same messages as writeHistory. After a failure of either, the file is closed and the
// lock released; after readHistoryLocked succeeds, writeHistoryLocked must follow.
//
// Right before it writes, writeHistoryLocked makes sure that the lock is still this run's
// (its token is still in VS.LCK). When not (another node broke the lock of a run stopped past
// the stale bound, and may have counted a visit since), it writes nothing, takes the lock
// again, reads the record afresh and adds the run's counts and caller to it again (the format
// number stays record's), up to kLockRetakes times; record then holds what was written.
[[nodiscard]] StageResult readHistoryLocked(std::string_view programDir, RecordLock& lock,
                                            HistoryRecord& record);
[[nodiscard]] StageResult writeHistoryLocked(std::string_view programDir, RecordLock& lock,
                                             HistoryRecord& record, const ActivityCounts& run = {},
                                             std::string_view callerName = {});
constexpr int kLockRetakes = 3;
