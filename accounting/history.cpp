#include "accounting/history.h"

#include "support/bytes.h"
#include "support/clock.h"
#include "support/file.h"
#include "support/text.h"

namespace {

constexpr std::int32_t kLockedReadWaitTicks = 9;
// A release that failed after the record was written: the visit is in the totals.
constexpr const char* kCountedUnlocking = "Visit counted; error unlocking [";

Failure historyFailure(const char* what, std::string_view programDir, std::int16_t code) {
  return Failure{what + historyPath(programDir) + "]", code};
}

Failure historyFailure(const char* what, std::string_view programDir) {
  return historyFailure(what, programDir, FileErrorCode());
}

std::string callerNameField(std::string_view callerName) {
  return LeftText(std::string(callerName) + std::string(kCallerNameWidth, ' '), kCallerNameWidth);
}

// Writes the record at the handle's position and closes the file, releasing the lock when one
// is held: the byte range before the close, the lock directory after it.
StageResult writeAndClose(RecordLock& lock, bool locked, const HistoryRecord& record,
                          bool restarting, std::string_view programDir) {
  const HistoryBytes bytes = encodeHistory(record);
  (void)FileWrite(lock.handle, bytes.data(), kHistorySize);
  // Only once the fresh record is there is a longer history cut to it.
  if (restarting && !FileErrorFlag()) FileSetLength(lock.handle, kHistorySize);
  if (FileErrorFlag()) {
    const Failure failure = historyFailure("Error writing [", programDir);
    if (!locked) return CloseAfterFailure(lock.handle, failure);
    abandonRecordLock(lock);
    return failure;
  }
  // The record is written: whatever fails now, the lock directory is not left behind.
  const char* what = kCountedUnlocking;
  std::int16_t code = 0;
  if (locked && !releaseRecordRange(lock)) code = lock.failureCode;
  FileClose(lock.handle);
  if (code == 0 && (code = FileErrorCode()) != 0) what = "Error closing [";
  if (locked && !releaseLockDirectory(lock) && code == 0) code = lock.failureCode;
  if (code == 0) return std::nullopt;
  return historyFailure(what, programDir, code);
}

// A history being created is written whole under one of these names first and then renamed
// to VS.HST, which never replaces a file: so VS.HST is absent or whole at every moment. The
// names are few, so the leftovers of killed runs are soon found and removed.
constexpr int kCreationNames = 100;
// Rounds of writing and renaming before a creation gives up; only an empty history, which
// is removed and replaced, or a rival that vanishes again, take more than one.
constexpr int kCreationRounds = 3;

std::string creationName(std::string_view programDir, int number) {
  const char digits[] = {static_cast<char>('0' + number / 10), static_cast<char>('0' + number % 10),
                         '\0'};
  return std::string(programDir) + "VS.T" + digits;
}

// Removes every file under a creation name, those the directory's listing shows (every name,
// where it cannot be listed). Only called once VS.HST is whole: a run still writing one of
// them then loses its rename anyway, and finds the history in place.
void removeCreationLeftovers(std::string_view programDir) {
  NumberedFiles left;
  const bool listed = FileListNumbered(programDir, "VS.T", left, 2);
  for (int number = 0; number < kCreationNames; ++number) {
    if (!listed || left.has(number)) FileDelete(creationName(programDir, number));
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
    const std::int64_t size = storedHistoryLength(programDir);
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
  const std::int32_t counters[] = {t.localUses,           t.remoteUses,        t.minutesUsed,
                                   t.localPacketsCreated, t.packetsDownloaded, t.packetsUploaded,
                                   t.messagesDownloaded,  t.messagesUploaded,  t.personalMessages,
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
  std::int32_t* counters[] = {&t.localUses,           &t.remoteUses,        &t.minutesUsed,
                              &t.localPacketsCreated, &t.packetsDownloaded, &t.packetsUploaded,
                              &t.messagesDownloaded,  &t.messagesUploaded,  &t.personalMessages,
                              &t.messageLinesUploaded};
  for (int i = 0; i < 10; ++i) *counters[i] = GetInt32(bytes.data() + 4 * i);
  record.lastCallerName.assign(reinterpret_cast<const char*>(bytes.data()) + 40, kCallerNameWidth);
  record.startDay = GetInt16(bytes.data() + 70);
  record.formatNumber = GetInt16(bytes.data() + 72);
  return record;
}

std::string historyPath(std::string_view programDir) { return std::string(programDir) + "VS.HST"; }

std::int64_t storedHistoryLength(std::string_view programDir) {
  const std::string path = historyPath(programDir);
  const std::int64_t size = FileSize64(path);
  if (size > 0 || (size < 0 && FileErrorCode() != ErrorCode::FileNotFound)) return size;
  // Missing or empty to the directory search: an open by name tells for sure.
  const FileHandle handle = FileOpenShared(path, kAccessRead, kShareDenyNone);
  if (FileErrorFlag()) return size;
  const std::int32_t length = FileLength(handle);
  FileClose(handle);
  return length;
}

namespace {

bool IsHeldByAnotherNode(std::int16_t code) {
  return code == ErrorCode::LockingConflict || code == ErrorCode::SharingConflict ||
         code == ErrorCode::AccessDenied;
}

}  // namespace

StageResult readHistory(std::string_view programDir, HistoryRecord& record, int lockedWaits) {
  const FileHandle handle = FileOpenShared(historyPath(programDir), kAccessRead, kShareDenyNone);
  if (FileErrorFlag()) return historyFailure("Error Opening [", programDir);
  HistoryBytes bytes{};
  for (int wait = 0;; ++wait) {
    (void)FileRead(handle, bytes.data(), kHistorySize);
    if (!FileErrorFlag() || wait == lockedWaits || !IsHeldByAnotherNode(FileErrorCode())) break;
    TickDelay(kLockedReadWaitTicks);
    FileSeek(handle, 0);
  }
  if (FileErrorFlag())
    return CloseAfterFailure(handle, historyFailure("Error reading [", programDir));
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

StageResult writeHistory(HistoryRecord& record, HistoryMode mode, std::string_view programDir,
                         ShareMode shareMode, std::string_view callerName) {
  const std::string path = historyPath(programDir);
  const bool restarting = mode == HistoryMode::New;
  if (restarting) {
    record = HistoryRecord{};
    record.lastCallerName = callerNameField(callerName);
    // An empty history, or none, is created.
    if (storedHistoryLength(programDir) <= 0) return createHistory(programDir, record);
  }
  // A restart overwrites the old record in place, so that the history is never empty.
  const FileHandle handle =
      restarting ? FileRewrite(path) : FileOpenShared(path, kAccessWrite, kShareDenyNone);
  if (FileErrorFlag()) {
    if (!restarting) return historyFailure("Error Opening [", programDir);
    // Gone since it was looked at: created afresh instead.
    if (FileErrorCode() == ErrorCode::FileNotFound) return createHistory(programDir, record);
    return historyFailure("Error creating [", programDir);
  }
  RecordLock lock;
  lock.handle = handle;
  lock.programDir = std::string(programDir);
  const bool locking = shareMode == ShareMode::On;
  if (locking && !takeRecordLock(lock)) {
    return CloseAfterFailure(lock.handle,
                             historyFailure("Error locking [", programDir, lock.failureCode));
  }
  if (StageResult failure = writeAndClose(lock, locking, record, restarting, programDir)) {
    return failure;
  }
  if (restarting) removeCreationLeftovers(programDir);
  return std::nullopt;
}

StageResult readHistoryLocked(std::string_view programDir, RecordLock& lock,
                              HistoryRecord& record) {
  const std::string path = historyPath(programDir);
  const FileHandle handle = FileOpenShared(path, kAccessReadWrite, kShareDenyNone);
  if (FileErrorFlag()) return historyFailure("Error Opening [", programDir);
  lock.handle = handle;
  lock.programDir.assign(programDir);
  lock.access = kAccessReadWrite;
  if (!takeRecordLock(lock)) {
    return CloseAfterFailure(lock.handle,
                             historyFailure("Error locking [", programDir, lock.failureCode));
  }
  HistoryBytes bytes{};
  (void)FileRead(lock.handle, bytes.data(), kHistorySize);
  if (FileErrorFlag()) {
    const Failure failure = historyFailure("Error reading [", programDir);
    abandonRecordLock(lock);
    return failure;
  }
  record = decodeHistory(bytes);
  return std::nullopt;
}

StageResult writeHistoryLocked(std::string_view programDir, RecordLock& lock, HistoryRecord& record,
                               const ActivityCounts& run, std::string_view callerName) {
  for (int take = 0;; ++take) {
    FileSeek(lock.handle, 0);
    if (FileErrorFlag()) {
      const Failure failure = historyFailure("Error writing [", programDir);
      abandonRecordLock(lock);
      return failure;
    }
    // Right before the write: another node may have broken the lock while this run was
    // stopped, and counted a visit since.
    if (stillHoldingRecordLock(lock)) return writeAndClose(lock, true, record, false, programDir);
    abandonRecordLock(lock);
    if (take == kLockRetakes) {
      return historyFailure("Error locking [", programDir, ErrorCode::LockingConflict);
    }
    // The visit again, on the record as it is now; the format stays the one chosen.
    const std::int16_t formatNumber = record.formatNumber;
    if (StageResult failure = readHistoryLocked(programDir, lock, record)) return failure;
    addRunToHistory(record, run, callerName);
    record.formatNumber = formatNumber;
  }
}
