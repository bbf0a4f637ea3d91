#include "accounting/history.h"

#include "support/bytes.h"
#include "support/clock.h"
#include "support/file.h"
#include "support/text.h"

namespace {

constexpr int kLockAttempts = 60;
constexpr std::int32_t kLockWaitTicks = 18;
constexpr std::int32_t kBreakGraceTicks = 18;
constexpr std::int32_t kLockedReadWaitTicks = 9;

// How a stale lock directory is broken.
//
// A node that has been refused for kStaleLockTicks of its own clock ticks, without one try
// that got through, makes the directory VS.LCK\BREAK inside the lock. Only one node can make
// it, so only one breaker goes on; the others find it there, start measuring again, and go
// back to claiming the lock.
//
// The breaker then waits kBreakGraceTicks. A holder that is alive releases the lock within
// moments: when its removal of VS.LCK is refused because BREAK is inside, it removes BREAK
// and then VS.LCK. So BREAK vanishes during the grace exactly when the holder is alive (or
// when a lock taken afresh after another node's break was what the breaker's BREAK landed in:
// that holder too is alive and releases). The breaker then removes BREAK: if that is refused,
// BREAK is gone, the holder lived, and nothing is broken. If it succeeds, the holder stayed
// silent for the whole bound and the grace, and the breaker removes VS.LCK, which lets the
// next claim (its own or another node's) through. A holder found still holding after all that
// has been stopped for over 20 seconds in a step that takes well under one: it is dead.

// The lock directory and the breaker's directory inside it.
struct LockNames {
  std::string lock;
  std::string breaker;
};

LockNames lockNames(std::string_view programDir) {
  LockNames names{lockDirectoryPath(programDir), ""};
  names.breaker = names.lock + "\\BREAK";
  return names;
}

bool breakStaleLock(const LockNames& names) {
  FileMakeDirectory(names.breaker);
  if (FileErrorFlag()) return false;  // another node breaks it, or the lock went meanwhile
  TickDelay(kBreakGraceTicks);
  FileRemoveDirectory(names.breaker);
  if (FileErrorFlag()) return false;  // the holder is alive: it took BREAK away
  FileRemoveDirectory(names.lock);
  return !FileErrorFlag();
}

bool claimLockDirectory(const LockNames& names) {
  std::int64_t refusedSince = -1;
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    FileMakeDirectory(names.lock);
    if (!FileErrorFlag()) return true;
    const std::int64_t now = TickCount();
    if (refusedSince < 0) refusedSince = now;
    if (now - refusedSince >= kStaleLockTicks) {
      refusedSince = -1;
      // Broken: the claim is tried again at once.
      if (breakStaleLock(names)) continue;
    }
    TickDelay(kLockWaitTicks);
  }
  return false;
}

bool unlockWithRetries(FileHandle handle) {
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    if (FileUnlock(handle, 0, kHistorySize)) return true;
    TickDelay(kLockWaitTicks);
  }
  return false;
}

// Nothing is held yet, so the handle can be given up: a file server that came back from a
// restart may refuse every lock of a handle opened before, though no node holds the record,
// and may call that a conflict too.
void reopenHistory(RecordLock& lock) {
  FileClose(lock.handle);
  lock.handle = FileOpenShared(historyPath(lock.programDir), lock.access, kShareDenyNone);
}

// The byte range, 60 tries 18 ticks apart; the error state tells the last refusal.
bool lockWithRetries(RecordLock& lock) {
  for (int attempt = 0;; ++attempt) {
    if (FileLock(lock.handle, 0, kHistorySize)) return true;
    const std::int16_t refusal = FileErrorCode();
    if (refusal == ErrorCode::NetworkNotInstalled || attempt + 1 == kLockAttempts) return false;
    TickDelay(kLockWaitTicks);
    if (refusal != ErrorCode::LockingConflict || attempt % 10 == 9) reopenHistory(lock);
  }
}

Failure historyFailure(const char* what, std::string_view programDir, std::int16_t code) {
  return Failure{what + historyPath(programDir) + "]", code};
}

Failure historyFailure(const char* what, std::string_view programDir) {
  return historyFailure(what, programDir, FileErrorCode());
}

std::string callerNameField(std::string_view callerName) {
  return LeftText(std::string(callerName) + std::string(kCallerNameWidth, ' '), kCallerNameWidth);
}

// Leaves a failed step with the history closed and the lock given up, byte range or directory.
Failure abandonLocked(RecordLock& lock, Failure failure) {
  if (!lock.byDirectory) (void)FileUnlock(lock.handle, 0, kHistorySize);
  FileClose(lock.handle);
  (void)releaseLockDirectory(lock);
  return failure;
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
    return abandonLocked(lock, failure);
  }
  if (locked && !releaseRecordRange(lock)) {
    return CloseAfterFailure(lock.handle,
                             historyFailure("Error locking [", programDir, lock.failureCode));
  }
  FileClose(lock.handle);
  if (FileErrorFlag()) {
    const Failure failure = historyFailure("Error closing [", programDir);
    if (locked) (void)releaseLockDirectory(lock);
    return failure;
  }
  if (locked && !releaseLockDirectory(lock)) {
    return historyFailure("Error locking [", programDir, lock.failureCode);
  }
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
    const std::int32_t size = storedHistoryLength(programDir);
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

std::string lockDirectoryPath(std::string_view programDir) {
  return std::string(programDir) + "VS.LCK";
}

bool takeRecordLock(RecordLock& lock) {
  lock.byDirectory = false;
  if (lockWithRetries(lock)) return true;
  lock.failureCode = FileErrorCode();
  if (lock.failureCode != ErrorCode::NetworkNotInstalled) return false;
  // Whatever the refusals of the directory said, it was another node's lock that stayed.
  lock.failureCode = ErrorCode::LockingConflict;
  if (!claimLockDirectory(lockNames(lock.programDir))) return false;
  lock.byDirectory = true;
  return true;
}

bool releaseRecordRange(RecordLock& lock) {
  if (lock.byDirectory || unlockWithRetries(lock.handle)) return true;
  lock.failureCode = FileErrorCode();
  return false;
}

bool releaseLockDirectory(RecordLock& lock) {
  if (!lock.byDirectory) return true;
  const LockNames names = lockNames(lock.programDir);
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    FileRemoveDirectory(names.lock);
    if (!FileErrorFlag()) return true;
    // Gone: broken while this node was stopped past the bound; there is nothing to release.
    if (FileErrorCode() == ErrorCode::FileNotFound || FileErrorCode() == ErrorCode::PathNotFound) {
      return true;
    }
    // A breaker's BREAK inside keeps it: this node is alive, so BREAK goes first.
    FileRemoveDirectory(names.breaker);
    FileRemoveDirectory(names.lock);
    if (!FileErrorFlag()) return true;
    TickDelay(kLockWaitTicks);
  }
  lock.failureCode = FileErrorCode();
  return false;
}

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

std::int32_t storedHistoryLength(std::string_view programDir) {
  const std::string path = historyPath(programDir);
  const std::int32_t size = FileSize(path);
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
                         std::string_view callerName) {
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
  RecordLock lock{handle, std::string(programDir)};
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
  lock = RecordLock{handle, std::string(programDir), kAccessReadWrite};
  if (!takeRecordLock(lock)) {
    return CloseAfterFailure(lock.handle,
                             historyFailure("Error locking [", programDir, lock.failureCode));
  }
  HistoryBytes bytes{};
  (void)FileRead(lock.handle, bytes.data(), kHistorySize);
  if (FileErrorFlag()) return abandonLocked(lock, historyFailure("Error reading [", programDir));
  record = decodeHistory(bytes);
  return std::nullopt;
}

StageResult writeHistoryLocked(std::string_view programDir, RecordLock& lock,
                               const HistoryRecord& record) {
  FileSeek(lock.handle, 0);
  if (FileErrorFlag()) return abandonLocked(lock, historyFailure("Error writing [", programDir));
  return writeAndClose(lock, true, record, false, programDir);
}
