#include "accounting/record_lock.h"

#include <cstring>

#include "support/clock.h"

// How the lock directory is taken, checked, released and broken.
//
// VS.LCK is taken by making it; the node that made it then creates VS.LCK\OWNER, a file that
// must not exist yet, and writes its token into it. Only the node whose token is in OWNER
// holds the lock: a node whose OWNER cannot be created (the directory was broken away at once,
// or another node's OWNER is there) does not hold it and tries again.
//
// A node refused by VS.LCK reads OWNER at each refusal. When what it finds (the owner's token,
// or no OWNER) stays the same through kStaleLockTicks of its own clock, the owner has been
// stopped for over 20 seconds in a step that takes well under one: the node breaks the lock.
// To break, it makes VS.LCK\BREAK. Only one node can make it, and while BREAK is inside,
// VS.LCK can neither be removed nor made afresh, so the breaker works on the very lock it
// found stale. It reads OWNER again: another token means a live node took the lock
// meanwhile, and the breaker leaves it (removing BREAK). Otherwise it removes OWNER, BREAK
// and VS.LCK, and claims the lock anew at once.
//
// A breaker killed halfway leaves BREAK behind. A BREAK that stays through a further stale
// bound is itself stale and is removed, and the break goes on; so no left-over, nor a file
// where a directory belongs, can keep the lock for ever.
//
// A holder that was only stopped, not dead, finds another token (or none) in OWNER when it
// checks right before its write, and takes the lock again instead of writing. Its release
// removes OWNER only while OWNER holds its own token, and VS.LCK only after that.

namespace {

constexpr int kLockAttempts = 60;
constexpr std::int32_t kLockWaitTicks = 18;
// Ticks a holder of the lock directory tries the byte range for, a tick apart, before it
// counts its refusals: a node that probes the range holds it only for a moment.
constexpr int kRangeTicks = 18;
// Every pass of a take either waits (a refusal, counted) or changes something (a break, a
// stray file removed), so this many passes are more than any take needs.
constexpr int kTakePasses = 4 * kLockAttempts;
// A removal refused for another cause than "not there" is tried this many times.
constexpr int kRemovalTries = 3;

// The names of the lock directory, its OWNER and its BREAK, in fixed buffers (a program
// directory too long for them gives a name too long for the file layer, which refuses it).
struct LockNames {
  char ownerText[96];
  char breakerText[96];
  std::string_view lock, owner, breaker;
};

std::string_view nameIn(char* buffer, std::string_view programDir, const char* leaf) {
  const std::size_t length = programDir.size() < 80 ? programDir.size() : 80;
  std::memcpy(buffer, programDir.data(), length);
  std::memcpy(buffer + length, leaf, 13);
  return {buffer, length + 12};
}

void lockNames(LockNames& names, std::string_view programDir) {
  names.owner = nameIn(names.ownerText, programDir, "VS.LCK\\OWNER");
  names.breaker = nameIn(names.breakerText, programDir, "VS.LCK\\BREAK");
  names.lock = names.owner.substr(0, names.owner.size() - 6);
}

bool IsNotThere(std::int16_t code) {
  return code == ErrorCode::FileNotFound || code == ErrorCode::PathNotFound;
}

bool IsOtherNodesLock(std::int16_t code) {
  return code == ErrorCode::LockingConflict || code == ErrorCode::SharingConflict;
}

// A token of this run, from the tick count and the run's own stack address: a node takes a
// lock broken from another at least the stale bound after the other took it, so their ticks
// differ, and on POSIX the stack's place differs from process to process anyway.
LockToken newToken(bool withRange) {
  std::uint32_t mix = static_cast<std::uint32_t>(TickCount()) * 2654435761u;
  mix += static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&mix));
  LockToken token;
  token[0] = withRange ? 'R' : 'D';
  for (int at = 1; at < kLockTokenSize; ++at, mix <<= 4) token[at] = "0123456789ABCDEF"[mix >> 28];
  return token;
}

// What OWNER holds: 0 and its token, or the code of the failed open or read (53 when VS.LCK
// holds no OWNER, 76 when there is no directory VS.LCK).
struct Owner {
  std::int16_t code = -1;
  LockToken token{};
  bool operator==(const Owner&) const = default;
};

Owner readOwner(const LockNames& names) {
  Owner owner;
  const FileHandle handle = FileOpenShared(names.owner, kAccessRead, kShareDenyNone);
  owner.code = FileErrorCode();
  if (owner.code != 0) return owner;
  (void)FileRead(handle, owner.token.data(), kLockTokenSize);
  if (FileErrorCode() != ErrorCode::InputPastEnd) owner.code = FileErrorCode();
  FileClose(handle);
  return owner;
}

// Removes a directory, or a file, of the name: 0 when it is gone (or was not there), else the
// code of the last refusal. A removal refused for another cause is tried again.
std::int16_t removeEntry(std::string_view name) {
  std::int16_t code = 0;
  for (int tries = 0; tries < kRemovalTries; ++tries) {
    if (tries > 0) TickDelay(kLockWaitTicks);
    FileDelete(name);  // a file where a directory belongs
    code = FileErrorCode();
    if (code == 0) return 0;
    FileRemoveDirectory(name);
    const std::int16_t asDirectory = FileErrorCode();
    if (asDirectory == 0) return 0;
    // Neither call found it (a directory refuses a delete as access denied or not found).
    if (IsNotThere(asDirectory) && (IsNotThere(code) || code == ErrorCode::AccessDenied)) {
      return 0;
    }
    if (!IsNotThere(asDirectory)) code = asDirectory;
  }
  return code;
}

constexpr std::int16_t kBreakBusy = -1;

// The tick at which something was first seen. Ticks are compared as 32-bit differences,
// which wrap without harm.
struct Stamp {
  bool started = false;
  std::uint32_t tick = 0;
  // Whether it has lasted the bound; starts the measure when it was not started.
  bool lasted(std::uint32_t bound) {
    const auto now = static_cast<std::uint32_t>(TickCount());
    if (!started) started = true, tick = now;
    return now - tick >= bound;
  }
};

// The break of a lock whose owner stayed `stale` through the bound: 0 when VS.LCK is gone,
// kBreakBusy when another node's break or lock is in the way, else the code of the removal
// that was refused. breakerSince measures how long another node's BREAK has stood in the way.
std::int16_t breakLock(const LockNames& names, const Owner& stale, Stamp& breakerSince) {
  FileMakeDirectory(names.breaker);
  if (FileErrorFlag()) {
    // Another node breaks it, or BREAK was left by a breaker that died: one that outlives a
    // further bound is stale too.
    if (!breakerSince.lasted(kStaleLockTicks)) return kBreakBusy;
    breakerSince.started = false;
    const std::int16_t code = removeEntry(names.breaker);
    return code != 0 ? code : kBreakBusy;
  }
  breakerSince.started = false;
  // VS.LCK stays this very directory while BREAK is in it.
  const Owner now = readOwner(names);
  if (now.code == 0 && !(now == stale)) {
    (void)removeEntry(names.breaker);  // a live node's lock, taken since
    return kBreakBusy;
  }
  std::int16_t code = removeEntry(names.owner);
  if (code == 0) code = removeEntry(names.breaker);
  if (code != 0) return code;
  FileRemoveDirectory(names.lock);
  code = FileErrorCode();
  if (code == 0 || IsNotThere(code)) return 0;
  // Not empty: another breaker's BREAK went in meanwhile; it finishes the break.
  return code == ErrorCode::AccessDenied ? kBreakBusy : code;
}

// Makes OWNER with the token in the lock directory this node just made. 0 when it holds the
// lock, 85 when it does not (the directory was broken away, or is another node's), else the
// cause that refused it.
std::int16_t writeOwner(const LockNames& names, const LockToken& token) {
  const FileHandle handle = FileCreateNew(names.owner);
  if (FileErrorFlag()) {
    const std::int16_t code = FileErrorCode();
    if (IsNotThere(code) || code == ErrorCode::FileAlreadyExists) return ErrorCode::LockingConflict;
    FileRemoveDirectory(names.lock);
    return code;
  }
  (void)FileWrite(handle, token.data(), kLockTokenSize);
  std::int16_t code = FileErrorCode();
  FileClose(handle);
  if (code == 0) code = FileErrorCode();
  if (code == 0) return 0;
  FileDelete(names.owner);
  FileRemoveDirectory(names.lock);
  return code;
}

// Nothing is held yet, so the handle can be given up: a file server that came back from a
// restart may refuse every lock of a handle opened before, though no node holds the record,
// and may call that a conflict too.
bool reopenHistory(RecordLock& lock) {
  FileClose(lock.handle);
  lock.handle = FileOpenShared(lock.programDir + "VS.HST", lock.access, kShareDenyNone);
  return !FileErrorFlag();
}

// The byte range, for a node that holds the lock directory, up to 60 refusals (counted with
// the directory's) 18 ticks apart: another program may hold it. A node refused by the
// directory tries the range a moment to tell whether the holder lives, so the first refusals
// are tried again a tick later, up to kRangeTicks times, uncounted. A refusal for another
// cause opens the history afresh once (a handle a restarted server forgot), and so does every
// tenth conflict in a row; a second other refusal ends the take. True when taken, or when the
// system has no byte-range locks here.
bool claimRange(RecordLock& lock, int& conflicts) {
  bool reopened = false;
  int quickTries = 0;
  for (;;) {
    if (FileLock(lock.handle, 0, kLockedRecordSize)) return lock.rangeHeld = true;
    const std::int16_t refusal = FileErrorCode();
    if (refusal == ErrorCode::NetworkNotInstalled) return true;
    if (IsOtherNodesLock(refusal)) {
      if (quickTries < kRangeTicks) {
        ++quickTries;
        TickDelay(1);
        continue;
      }
      if (++conflicts == kLockAttempts) return lock.failureCode = refusal, false;
      TickDelay(kLockWaitTicks);
      if (conflicts % 10 != 0) continue;
    } else if (reopened) {
      return lock.failureCode = refusal, false;
    } else {
      reopened = true;
      TickDelay(kLockWaitTicks);
    }
    if (!reopenHistory(lock)) return lock.failureCode = FileErrorCode(), false;
  }
}

// The lock directory and, once it is held, the byte range, up to 60 refusals in all;
// failureCode tells why they were not taken.
bool claimLockDirectory(RecordLock& lock, int& conflicts) {
  LockNames names;
  lockNames(names, lock.programDir);
  Owner seen;
  Stamp seenSince;
  Stamp breakerSince;
  bool missedOnce = false;
  for (int pass = 0; pass < kTakePasses; ++pass) {
    FileMakeDirectory(names.lock);
    if (!FileErrorFlag()) {
      // The byte range only while the directory is held, so that nodes queue at one lock.
      if (!claimRange(lock, conflicts)) {
        FileRemoveDirectory(names.lock);
        return false;
      }
      lock.token = newToken(lock.rangeHeld);
      const std::int16_t code = writeOwner(names, lock.token);
      if (code == 0) return lock.directoryHeld = true;
      if (!releaseRecordRange(lock)) return false;
      if (code != ErrorCode::LockingConflict) return lock.failureCode = code, false;
    } else {
      const std::int16_t refusal = FileErrorCode();
      const Owner owner = readOwner(names);
      if (owner.code == ErrorCode::PathNotFound) {
        // No directory VS.LCK: a lock released between the two calls (the make said the name
        // was taken, where the system tells it), a file of that name (removed, so the next
        // make succeeds), or a make refused for a cause of its own (once more is the same).
        if (refusal == ErrorCode::FileAlreadyExists && !FileExists(names.lock)) continue;
        if (missedOnce) return lock.failureCode = refusal, false;
        missedOnce = true;
        const std::int16_t code = removeEntry(names.lock);
        if (code != 0) return lock.failureCode = code, false;
        continue;
      }
      missedOnce = false;
      const bool again = owner == seen;
      if (!again) {
        seen = owner;
        seenSince.started = false;
        breakerSince.started = false;
      }
      // Every holder that can have the byte range holds it with the directory ("R"). When
      // this node can take the range now, a lock made by such a holder is no one's any more;
      // so is one still without its maker's token a try later (a live maker writes it within
      // moments). Only a lock of a node without the byte range ("D"), or where the range says
      // nothing, needs the bound.
      const bool rangeHolder = owner.code == 0 && owner.token[0] == 'R';
      const bool tokenless = !rangeHolder && !(owner.code == 0 && owner.token[0] == 'D');
      bool holderGone = false;
      if ((rangeHolder || (tokenless && again)) && FileLock(lock.handle, 0, kLockedRecordSize)) {
        holderGone = true;
        lock.rangeHeld = true;
        if (!releaseRecordRange(lock)) return false;
      }
      if (seenSince.lasted(kStaleLockTicks) || holderGone) {
        const std::int16_t code = breakLock(names, owner, breakerSince);
        if (code > 0) return lock.failureCode = code, false;
        if (code == 0) {
          seen = Owner{};
          continue;
        }
      }
    }
    if (++conflicts == kLockAttempts) break;
    TickDelay(kLockWaitTicks);
  }
  lock.failureCode = ErrorCode::LockingConflict;
  return false;
}

}  // namespace

std::string lockDirectoryPath(std::string_view programDir) {
  return std::string(programDir) + "VS.LCK";
}

bool takeRecordLock(RecordLock& lock) {
  lock.rangeHeld = false;
  lock.directoryHeld = false;
  int conflicts = 0;
  if (claimLockDirectory(lock, conflicts)) return true;
  const std::int16_t code = lock.failureCode;
  (void)releaseRecordRange(lock);
  lock.failureCode = code;
  return false;
}

namespace {

Owner ownerOf(const RecordLock& lock, LockNames& names) {
  lockNames(names, lock.programDir);
  return readOwner(names);
}

}  // namespace

bool stillHoldingRecordLock(const RecordLock& lock) {
  LockNames names;
  const Owner owner = ownerOf(lock, names);
  return lock.directoryHeld && owner.code == 0 && owner.token == lock.token;
}

bool releaseRecordRange(RecordLock& lock) {
  if (!lock.rangeHeld) return true;
  lock.rangeHeld = false;
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    if (FileUnlock(lock.handle, 0, kLockedRecordSize)) return true;
    const std::int16_t refusal = FileErrorCode();
    // A lock manager that comes and goes refuses now and then, and is back within moments;
    // anything else is final.
    if (refusal == ErrorCode::NetworkNotInstalled) {
      TickDelay(1);
    } else if (IsOtherNodesLock(refusal)) {
      TickDelay(kLockWaitTicks);
    } else {
      break;
    }
  }
  lock.failureCode = FileErrorCode();
  return false;
}

bool releaseLockDirectory(RecordLock& lock) {
  if (!lock.directoryHeld) return true;
  lock.directoryHeld = false;
  // Broken while this node was stopped: the lock is another node's now, or no one's.
  LockNames names;
  const Owner owner = ownerOf(lock, names);
  if (owner.code != 0 && !IsNotThere(owner.code)) return lock.failureCode = owner.code, false;
  if (owner.code != 0 || owner.token != lock.token) return true;
  if ((lock.failureCode = removeEntry(names.owner)) != 0) return false;
  for (int tries = 0; tries < kRemovalTries; ++tries) {
    FileRemoveDirectory(names.lock);
    // Not empty: a breaker's BREAK is in it, and the breaker removes it.
    if (!FileErrorFlag() || IsNotThere(FileErrorCode()) ||
        FileErrorCode() == ErrorCode::AccessDenied) {
      return true;
    }
    TickDelay(kLockWaitTicks);
  }
  lock.failureCode = FileErrorCode();
  return false;
}

void abandonRecordLock(RecordLock& lock) {
  (void)releaseRecordRange(lock);
  FileClose(lock.handle);
  (void)releaseLockDirectory(lock);
}

LockCheck checkLockDirectory(std::string_view programDir) {
  LockCheck check;
  LockNames names;
  lockNames(names, programDir);
  // A name inside VS.LCK (or inside BREAK) is "not found" while the directory is there.
  FileHandle handle = FileOpenShared(names.owner, kAccessRead, kShareDenyNone);
  const std::int16_t code = FileErrorCode();
  FileClose(handle);
  if (code == ErrorCode::PathNotFound) {
    if (FileExists(names.lock)) check.state = LockState::File;
    return check;
  }
  check.state = LockState::Held;
  if (code != 0 && code != ErrorCode::FileNotFound) {
    check.state = LockState::Unreadable;
    check.code = code;
  }
  // BREAK, a directory (an open refused) or a file (opened), is inside unless not found.
  handle = FileOpenShared(names.breaker, kAccessRead, kShareDenyNone);
  check.breaking = !IsNotThere(FileErrorCode());
  FileClose(handle);
  return check;
}
