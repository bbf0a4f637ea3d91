#include "accounting/history.h"

#include "support/bytes.h"
#include "support/clock.h"
#include "support/file.h"
#include "support/text.h"

namespace {

constexpr int kLockAttempts = 60;
constexpr std::int32_t kLockWaitTicks = 18;

Failure historyFailure(const char* what, std::string_view programDir) {
  return Failure{what + historyPath(programDir) + "]", FileErrorCode()};
}

std::string callerNameField(std::string_view callerName) {
  return LeftText(std::string(callerName) + std::string(kCallerNameWidth, ' '), kCallerNameWidth);
}

// Tries the lock (or unlock) until it is granted, waiting 18 ticks after each refusal;
// false after the 60th refusal.
bool lockWithRetries(FileHandle handle, bool lock) {
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    const bool done = lock ? FileLock(handle, 0, kHistorySize) : FileUnlock(handle, 0, kHistorySize);
    if (done) return true;
    TickDelay(kLockWaitTicks);
  }
  return false;
}

// Under the lock: the record as another node may have left it, plus this run.
StageResult mergeWithStored(FileHandle handle, HistoryRecord& record, std::string_view programDir,
                            std::string_view callerName, const ActivityCounts& runCounts) {
  HistoryBytes stored{};
  FileSeek(handle, 0);
  (void)FileRead(handle, stored.data(), kHistorySize);
  if (FileErrorFlag()) return historyFailure("Error reading [", programDir);
  const std::int16_t formatNumber = record.formatNumber;
  record = decodeHistory(stored);
  addRunToHistory(record, runCounts, callerName);
  record.formatNumber = formatNumber;
  FileSeek(handle, 0);
  if (FileErrorFlag()) return historyFailure("Error writing [", programDir);
  return std::nullopt;
}

}  // namespace

HistoryBytes encodeHistory(const HistoryRecord& record) {
  HistoryBytes bytes{};
  const ActivityCounts& t = record.totals;
  const std::int32_t counters[] = {t.localUses,          t.remoteUses,         t.minutesUsed,
                                   t.localPacketsCreated, t.packetsDownloaded, t.packetsUploaded,
                                   t.messagesDownloaded, t.messagesUploaded,   t.personalMessages,
                                   t.messageLinesUploaded};
  for (int i = 0; i < 10; ++i) PutInt32(bytes.data() + 4 * i, counters[i]);
  const std::string name = callerNameField(record.lastCallerName);
  for (int i = 0; i < kCallerNameWidth; ++i) bytes[40 + i] = static_cast<unsigned char>(name[i]);
  PutInt16(bytes.data() + 70, record.startDay);
  PutInt16(bytes.data() + 72, record.formatNumber);
  return bytes;
}

HistoryRecord decodeHistory(const HistoryBytes& bytes) {
  HistoryRecord record;
  ActivityCounts& t = record.totals;
  std::int32_t* counters[] = {&t.localUses,          &t.remoteUses,         &t.minutesUsed,
                              &t.localPacketsCreated, &t.packetsDownloaded, &t.packetsUploaded,
                              &t.messagesDownloaded, &t.messagesUploaded,   &t.personalMessages,
                              &t.messageLinesUploaded};
  for (int i = 0; i < 10; ++i) *counters[i] = GetInt32(bytes.data() + 4 * i);
  record.lastCallerName.assign(reinterpret_cast<const char*>(bytes.data()) + 40, kCallerNameWidth);
  record.startDay = GetInt16(bytes.data() + 70);
  record.formatNumber = GetInt16(bytes.data() + 72);
  return record;
}

std::string historyPath(std::string_view programDir) {
  return std::string(programDir) + "VS.HST";
}

StageResult readHistory(std::string_view programDir, HistoryRecord& record) {
  const FileHandle handle = FileOpenShared(historyPath(programDir), kAccessRead, kShareDenyNone);
  if (FileErrorFlag()) return historyFailure("Error Opening [", programDir);
  HistoryBytes bytes{};
  (void)FileRead(handle, bytes.data(), kHistorySize);
  if (FileErrorFlag()) return CloseAfterFailure(handle, historyFailure("Error reading [", programDir));
  FileClose(handle);
  if (FileErrorFlag()) return historyFailure("Error closing [", programDir);
  record = decodeHistory(bytes);
  return std::nullopt;
}

void addRunToHistory(HistoryRecord& record, const ActivityCounts& run,
                     std::string_view callerName) {
  addCounts(record.totals, run);
  record.lastCallerName = callerNameField(callerName);
  if (record.startDay == 0) record.startDay = DayNumber(TodayText());
}

StageResult writeHistory(HistoryRecord& record, std::string_view mode,
                         std::string_view programDir, std::int16_t shareMode,
                         std::string_view callerName, const ActivityCounts* runCounts) {
  const std::string path = historyPath(programDir);
  if (mode == "NEW") {
    record = HistoryRecord{};
    record.lastCallerName = callerNameField(callerName);
    FileCreate(path);
    if (FileErrorFlag()) return historyFailure("Error creating [", programDir);
  }
  const bool locking = shareMode != 0;
  // Merging with the stored record needs to read it back, so that open is read-write.
  const bool merging = locking && runCounts != nullptr && mode != "NEW";
  const FileHandle handle =
      FileOpenShared(path, merging ? kAccessReadWrite : kAccessWrite, kShareDenyNone);
  if (FileErrorFlag()) return historyFailure("Error Opening [", programDir);

  if (locking && !lockWithRetries(handle, true)) {
    return CloseAfterFailure(handle, historyFailure("Error locking [", programDir));
  }
  if (merging) {
    if (StageResult failure = mergeWithStored(handle, record, programDir, callerName, *runCounts)) {
      return CloseAfterFailure(handle, *failure);
    }
  }
  const HistoryBytes bytes = encodeHistory(record);
  (void)FileWrite(handle, bytes.data(), kHistorySize);
  if (FileErrorFlag()) return CloseAfterFailure(handle, historyFailure("Error writing [", programDir));
  if (locking && !lockWithRetries(handle, false)) {
    return CloseAfterFailure(handle, historyFailure("Error locking [", programDir));
  }
  FileClose(handle);
  if (FileErrorFlag()) return historyFailure("Error closing [", programDir);
  return std::nullopt;
}
