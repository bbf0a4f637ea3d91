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

// A history being created is written whole under one of these names first and then renamed
// to VS.HST, which never replaces a file: so VS.HST is absent or whole at every moment. The
// names are few, so the leftovers of killed runs are soon found and removed.
constexpr int kCreationNames = 100;
// Rounds of writing and renaming before a creation gives up; only an empty history, which
// is removed and replaced, or a rival that vanishes again, take more than one.
constexpr int kCreationRounds = 3;

std::string creationName(std::string_view programDir, int number) {
  const char digits[] = {static_cast<char>('0' + number / 10),
                         static_cast<char>('0' + number % 10), '\0'};
  return std::string(programDir) + "VS.T" + digits;
}

// Removes every file under a creation name. Only called once VS.HST is whole: a run still
// writing one of them then loses its rename anyway, and finds the history in place.
void removeCreationLeftovers(std::string_view programDir) {
  for (int number = 0; number < kCreationNames; ++number) {
    FileDelete(creationName(programDir, number));
  }
}

// Writes bytes under a free creation name, which name receives.
StageResult writeCreationCopy(std::string_view programDir, const HistoryBytes& bytes,
                              std::string& name) {
  // Nodes that start together begin their search at different names, mostly.
  const int first = TimeSeconds(NowText()) % kCreationNames;
  FileHandle handle = -1;
  for (int tried = 0; tried < kCreationNames && handle < 0; ++tried) {
    name = creationName(programDir, (first + tried) % kCreationNames);
    handle = FileCreateNew(name);
    if (FileErrorFlag() && FileErrorCode() != ErrorCode::FileAlreadyExists) break;
  }
  if (handle < 0) return historyFailure("Error creating [", programDir);
  StageResult failure;
  (void)FileWrite(handle, bytes.data(), kHistorySize);
  if (FileErrorFlag()) failure = historyFailure("Error writing [", programDir);
  FileClose(handle);
  if (!failure && FileErrorFlag()) failure = historyFailure("Error closing [", programDir);
  if (failure) FileDelete(name);
  return failure;
}

// Makes VS.HST hold record, whole or not at all, when it is absent or empty. Another node
// that creates it at the same moment wins or loses the rename; either way the history is
// there afterwards.
StageResult createHistory(std::string_view programDir, const HistoryRecord& record) {
  const std::string path = historyPath(programDir);
  const HistoryBytes bytes = encodeHistory(record);
  StageResult failure;
  for (int round = 0; round < kCreationRounds; ++round) {
    std::string name;
    if ((failure = writeCreationCopy(programDir, bytes, name))) return failure;
    FileRename(name, path);
    if (!FileErrorFlag()) {
      removeCreationLeftovers(programDir);
      return std::nullopt;
    }
    failure = historyFailure("Error creating [", programDir);
    FileDelete(name);
    const std::int32_t size = FileSize(path);
    if (size > 0) return std::nullopt;  // a rival's history is in place
    if (size == 0) {
      FileDelete(path);  // empty, left by a crash: counts as missing
    } else if (failure->code != ErrorCode::FileAlreadyExists) {
      return failure;
    }
  }
  return failure;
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

StageResult writeHistory(HistoryRecord& record, HistoryMode mode,
                         std::string_view programDir, ShareMode shareMode,
                         std::string_view callerName, const ActivityCounts* runCounts) {
  const std::string path = historyPath(programDir);
  const bool restarting = mode == HistoryMode::New;
  if (restarting) {
    record = HistoryRecord{};
    record.lastCallerName = callerNameField(callerName);
    // An empty history, or none, is created; FileSize fails on a missing one.
    if (FileSize(path) <= 0) return createHistory(programDir, record);
  }
  const bool locking = shareMode == ShareMode::On;
  // Merging with the stored record needs to read it back, so that open is read-write.
  const bool merging = locking && runCounts != nullptr && !restarting;
  // A restart overwrites the old record in place, so that the history is never empty.
  const FileHandle handle =
      restarting ? FileRewrite(path)
                 : FileOpenShared(path, merging ? kAccessReadWrite : kAccessWrite, kShareDenyNone);
  if (FileErrorFlag()) {
    if (!restarting) return historyFailure("Error Opening [", programDir);
    // Gone since it was looked at: created afresh instead.
    if (FileErrorCode() == ErrorCode::FileNotFound) return createHistory(programDir, record);
    return historyFailure("Error creating [", programDir);
  }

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
  // Only once the fresh record is there is a longer history cut to it.
  if (restarting && !FileErrorFlag()) FileSetLength(handle, kHistorySize);
  if (FileErrorFlag()) return CloseAfterFailure(handle, historyFailure("Error writing [", programDir));
  if (locking && !lockWithRetries(handle, false)) {
    return CloseAfterFailure(handle, historyFailure("Error locking [", programDir));
  }
  FileClose(handle);
  if (FileErrorFlag()) return historyFailure("Error closing [", programDir);
  if (restarting) removeCreationLeftovers(programDir);
  return std::nullopt;
}
