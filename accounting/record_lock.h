#pragma once
// The lock that share mode (/S) holds on the history record against the other nodes.
//
// Two locks together, so that every /S run of one program directory excludes every other,
// whatever the file system lets each of them have:
// - the byte-range lock of bytes 0 to 73 of the open history, where the system has byte-range
//   locks (a file server's lock manager may refuse some calls and grant others);
// - the lock directory programDir + "VS.LCK", which every /S run takes, with a file OWNER
//   inside holding the holder's own token. Making a directory is one call that succeeds for
//   one node only on any DOS file system, DOSBox's mounted directories included.
//
// Both are taken with up to 60 refusals by other nodes, 18 ticks apart; a refusal for any
// other cause ends the take at once with that cause. A holder makes sure, right before it
// writes, that the token in VS.LCK is still its own (stillHoldingRecordLock): a holder stopped
// past the stale bound, whose lock another node broke, finds that out and does not write.
//
// A lock directory whose owner stays the same through kStaleLockTicks of refusals is taken to
// be left by a node killed while holding it, and broken (see record_lock.cpp). The byte range
// is taken once the directory is held, so all nodes queue at the directory; a node refused by
// a lock directory that a byte-range holder made (or one without its maker's token) tries the
// byte range, and when it gets it, breaks that lock at once: its holder no longer has the
// range, so it is dead or lost its lock.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/file.h"

constexpr std::int32_t kLockedRecordSize = 74;
// 20 seconds of refusals with the same owner: a node holds the record for well under a second.
constexpr std::int32_t kStaleLockTicks = 364;

// A token in VS.LCK\OWNER: "R" (the holder has the byte range too) or "D" (the directory
// alone), then eight hex digits.
constexpr int kLockTokenSize = 9;
using LockToken = std::array<char, kLockTokenSize>;

struct RecordLock {
  FileHandle handle = -1;        // the open history (opened afresh while the range is refused)
  std::string programDir;        // where the history and the lock directory live
  int access = kAccessWrite;     // how the history is open
  bool rangeHeld = false;        // the byte range is held
  bool directoryHeld = false;    // VS.LCK with this run's token is held
  LockToken token{};             // this run's token in VS.LCK\OWNER
  std::int16_t failureCode = 0;  // why the latest take or release failed
};

std::string lockDirectoryPath(std::string_view programDir);

// Takes the lock directory and then the byte range (where the system has it). False after 60
// refusals by other nodes (failureCode 85) or at once on another cause (failureCode its code);
// lock.handle is then the handle to close, and nothing is held.
[[nodiscard]] bool takeRecordLock(RecordLock& lock);
// Whether VS.LCK still holds this run's token: false when another node broke the lock.
[[nodiscard]] bool stillHoldingRecordLock(const RecordLock& lock);
// Releases the byte range (up to 60 tries while the lock manager refuses). Call before the
// close.
[[nodiscard]] bool releaseRecordRange(RecordLock& lock);
// Removes this run's token and VS.LCK; never touches a lock that is no longer this run's.
// Call after the close.
[[nodiscard]] bool releaseLockDirectory(RecordLock& lock);
// After a failure: releases whatever is held and closes the history, failures ignored.
void abandonRecordLock(RecordLock& lock);

// What VS.LCK looks like, for the installation check: nothing while no /S run holds the
// record. Anything else at a moment no node runs was left behind: by a node killed while it
// held the lock (the next /S run waits out the stale bound, about 20 seconds, then breaks
// it), by a breaker killed while it broke one (BREAK inside: about 40 seconds), or by hand.
enum class LockState {
  None,        // no VS.LCK
  Held,        // the directory VS.LCK
  File,        // a file named VS.LCK: the next /S run removes it
  Unreadable,  // VS.LCK is there but cannot be looked into: code says why
};
struct LockCheck {
  LockState state = LockState::None;
  bool breaking = false;  // BREAK is inside
  std::int16_t code = 0;  // Unreadable: why
};
LockCheck checkLockDirectory(std::string_view programDir);
