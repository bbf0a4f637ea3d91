// Share mode's lock on a clock of the test's own: the 60 tries, the stale bound and the break
// run in no time, and what another node does between two tries is done by the test at the
// wait. Real files and directories in a temporary program directory.

#include "accounting/record_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "accounting/history.h"
#include "support/platform.h"
#include "support/posix/system_calls.h"
#include "tests/test_support.h"

using namespace testing_support;

namespace {

// The test's clock: a wait moves it on at once, after what another node does meanwhile.
std::int64_t now = 1000;
std::function<void()> duringWait;
// A call made to fail: mkdir or rmdir of a name ending in failName, with failError.
std::string failCall;
// Every lock call refused for lack of locking support: the lock directory alone.
bool noRange = false;
std::string failName;
int failError = 0;

bool Failing(const char* call, const char* path) {
  if (failCall != call || !std::string_view(path).ends_with(failName)) return false;
  errno = failError;
  return true;
}

PosixSystemCalls TestCalls() {
  PosixSystemCalls calls = PosixRealCalls();
  calls.tickCount = [] { return now; };
  calls.waitForTick = [](std::int64_t tick) {
    if (duringWait) duringWait();
    if (tick > now) now = tick;
  };
  calls.fcntlLock = [](int descriptor, int command, struct flock* region) {
    if (noRange) {
      errno = ENOLCK;
      return -1;
    }
    return PosixRealCalls().fcntlLock(descriptor, command, region);
  };
  calls.mkdir = [](const char* path, mode_t mode) {
    return Failing("mkdir", path) ? -1 : PosixRealCalls().mkdir(path, mode);
  };
  calls.rmdir = [](const char* path) {
    return Failing("rmdir", path) ? -1 : PosixRealCalls().rmdir(path);
  };
  return calls;
}

const PosixSystemCalls kTestCalls = TestCalls();

class RecordLockTest : public testing::Test {
 public:
  void SetUp() override {
    now = 1000;
    duringWait = nullptr;
    failCall.clear();
    noRange = false;
    PosixReplaceCalls(&kTestCalls);
    WriteFile(dir_.file("VS.HST"), std::string(74, '\0'));
    lock_.programDir = dir_.path() + "/";
    lock_.access = kAccessReadWrite;
  }
  void TearDown() override {
    if (lock_.handle >= 0) FileClose(lock_.handle);
    PosixReplaceCalls(nullptr);
    duringWait = nullptr;
  }

  // Opens the history and takes the lock; the ticks it took go to waited.
  bool take() {
    lock_.handle = FileOpenShared(lock_.programDir + "VS.HST", kAccessReadWrite, kShareDenyNone);
    const std::int64_t start = now;
    const bool taken = takeRecordLock(lock_);
    waited_ = now - start;
    return taken;
  }

  std::string lockDir() const { return dir_.file("VS.LCK"); }
  std::string owner() const { return ReadFile(lockDir() + "/OWNER"); }
  // A lock as a node leaves it: VS.LCK with the node's token in OWNER.
  void leaveLock(const std::string& token) {
    MakeDir(lockDir());
    WriteFile(lockDir() + "/OWNER", token);
  }

  ScopedTempDir dir_;
  RecordLock lock_;
  std::int64_t waited_ = 0;
};

TEST_F(RecordLockTest, AFreeLockIsTakenAtOnceWithBothLocksAndReleasedWhole) {
  ASSERT_TRUE(take());
  EXPECT_EQ(waited_, 0);
  EXPECT_TRUE(lock_.rangeHeld);
  EXPECT_TRUE(lock_.directoryHeld);
  EXPECT_EQ(owner(), std::string(lock_.token.data(), kLockTokenSize));
  EXPECT_EQ(owner()[0], 'R');
  EXPECT_TRUE(stillHoldingRecordLock(lock_));
  EXPECT_TRUE(releaseRecordRange(lock_));
  FileClose(lock_.handle);
  lock_.handle = -1;
  EXPECT_TRUE(releaseLockDirectory(lock_));
  EXPECT_FALSE(PathExists(lockDir()));
}

// What killed nodes leave, and what it costs the next node: a holder's lock waits out the
// bound (20 s); a breaker's BREAK a further bound; what no run makes is removed at once. A
// node holding the byte range breaks at once a lock that no node without the range made.
TEST_F(RecordLockTest, EveryLeftOverLockEndsWithinItsBound) {
  struct Bounds {
    std::int64_t atLeast, atMost;
  };
  struct Case {
    const char* what;
    std::function<void(RecordLockTest&)> leave;
    Bounds withRange, withoutRange;
  };
  const std::int64_t bound = kStaleLockTicks;
  const Bounds atOnce{0, 0}, nextTry{18, 18}, oneBound{bound, bound + 36},
      twoBounds{2 * bound, 2 * bound + 54};
  const Case cases[] = {
      {"a lock of a node without the range", [](RecordLockTest& t) { t.leaveLock("D00000001"); },
       oneBound, oneBound},
      {"a lock of a node with the range", [](RecordLockTest& t) { t.leaveLock("R00000001"); },
       atOnce, oneBound},
      // Without its maker's token a try later, and the range free: its maker is dead.
      {"a lock with no OWNER yet", [](RecordLockTest& t) { MakeDir(t.lockDir()); }, nextTry,
       oneBound},
      {"a lock with an empty OWNER", [](RecordLockTest& t) { t.leaveLock(""); }, nextTry, oneBound},
      {"a breaker's BREAK in a lock",
       [](RecordLockTest& t) {
         t.leaveLock("D00000001");
         MakeDir(t.lockDir() + "/BREAK");
       },
       twoBounds, twoBounds},
      {"a breaker's BREAK alone",
       [](RecordLockTest& t) {
         MakeDir(t.lockDir());
         MakeDir(t.lockDir() + "/BREAK");
       },
       {bound + 18, bound + 54},
       twoBounds},
      {"a file named BREAK",
       [](RecordLockTest& t) {
         t.leaveLock("D00000001");
         WriteFile(t.lockDir() + "/BREAK", "x");
       },
       twoBounds, twoBounds},
      {"a directory named OWNER",
       [](RecordLockTest& t) {
         MakeDir(t.lockDir());
         MakeDir(t.lockDir() + "/OWNER");
       },
       nextTry, oneBound},
      {"a file named VS.LCK", [](RecordLockTest& t) { WriteFile(t.lockDir(), "x"); }, atOnce,
       atOnce},
  };
  for (const bool range : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (range ? ", with the byte range" : ", without"));
      TearDown();
      std::filesystem::remove_all(lockDir());
      SetUp();
      noRange = !range;
      c.leave(*this);
      ASSERT_TRUE(take()) << FileErrorMessage(lock_.failureCode);
      const Bounds expected = range ? c.withRange : c.withoutRange;
      EXPECT_GE(waited_, expected.atLeast);
      EXPECT_LE(waited_, expected.atMost);
      EXPECT_EQ(lock_.rangeHeld, range);
      EXPECT_EQ(owner(), std::string(lock_.token.data(), kLockTokenSize));
      EXPECT_FALSE(PathExists(lockDir() + "/BREAK"));
      abandonRecordLock(lock_);
      lock_.handle = -1;
      EXPECT_FALSE(PathExists(lockDir()));
    }
  }
}

// A holder that is alive shows it: its lock changes hands before the bound, so nothing is
// broken, and after 60 refusals the take ends with a locking conflict.
TEST_F(RecordLockTest, LocksPassingBetweenLiveNodesAreNeverBroken) {
  leaveLock("D00000000");
  int passes = 0;
  duringWait = [&] {
    ++passes;
    WriteFile(lockDir() + "/OWNER", "D" + std::string(7, '0') + std::to_string(passes % 10));
  };
  EXPECT_FALSE(take());
  EXPECT_EQ(lock_.failureCode, 85);
  EXPECT_EQ(passes, 59);
  EXPECT_EQ(waited_, 59 * 18);
  EXPECT_TRUE(PathExists(lockDir() + "/OWNER"));
  EXPECT_FALSE(PathExists(lockDir() + "/BREAK"));
  EXPECT_FALSE(lock_.rangeHeld);  // given up with the rest
}

// A holder that releases while this node waits: the next try takes the lock, nothing broken.
TEST_F(RecordLockTest, AReleasedLockIsTakenAtTheNextTry) {
  leaveLock("D00000007");
  duringWait = [&] {
    if (now - 1000 < 4 * 18) return;
    std::filesystem::remove_all(lockDir());
  };
  ASSERT_TRUE(take());
  EXPECT_EQ(waited_, 5 * 18);
}

// Refusals for another cause than a node's hold end the take at once with that cause.
TEST_F(RecordLockTest, OtherCausesEndTheTakeAtOnce) {
  struct Case {
    const char* call;
    const char* name;
    int error;
    bool leaveStale;  // a lock to break first, so that the break meets the failure
    std::int16_t code;
  };
  const Case cases[] = {
      {"mkdir", "VS.LCK", EACCES, false, 75}, {"mkdir", "VS.LCK", EIO, false, 57},
      {"mkdir", "VS.LCK", ESTALE, false, 71}, {"rmdir", "BREAK", EIO, true, 57},
      {"rmdir", "BREAK", ESTALE, true, 71},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.call) + " of " + c.name + " fails with " + std::to_string(c.error));
    TearDown();
    std::filesystem::remove_all(lockDir());
    SetUp();
    if (c.leaveStale) leaveLock("D00000001");
    failCall = c.call;
    failName = c.name;
    failError = c.error;
    EXPECT_FALSE(take());
    EXPECT_EQ(lock_.failureCode, c.code);
    // At once: no waiting beyond what the break needed, and a removal's few retries.
    EXPECT_LE(waited_, c.leaveStale ? kStaleLockTicks + 18 + 3 * 18 : 0);
    failCall.clear();
    EXPECT_FALSE(lock_.rangeHeld);
    FileClose(lock_.handle);
    lock_.handle = -1;
  }
}

// The byte range held by another program: a second of tries a tick apart (a node probing the
// range holds it only a moment), then 60 refusals 18 ticks apart, then a locking conflict;
// the lock directory it held meanwhile is removed.
TEST_F(RecordLockTest, AHeldRangeGivesALockingConflictAfterSixtyTries) {
  OsHandle other = -1;
  ASSERT_FALSE(PlatformOpen(dir_.file("VS.HST"), 2, 4, other).failed());
  ASSERT_EQ(PlatformLock(other, 0, 74, true), LockOutcome::Done);
  EXPECT_FALSE(take());
  EXPECT_EQ(lock_.failureCode, 85);
  EXPECT_EQ(waited_, 18 + 59 * 18);
  EXPECT_FALSE(lock_.rangeHeld);
  EXPECT_FALSE(PathExists(lockDir()));
  (void)PlatformClose(other);
}

// A holder stopped past the bound: another node broke its lock and took it. The stopped one
// sees that its token is gone, and its release leaves the other's lock alone.
TEST_F(RecordLockTest, AHolderWhoseLockWasBrokenKnowsItAndLeavesTheNewLock) {
  ASSERT_TRUE(take());
  std::filesystem::remove_all(lockDir());
  leaveLock("D12345678");
  EXPECT_FALSE(stillHoldingRecordLock(lock_));
  abandonRecordLock(lock_);
  lock_.handle = -1;
  EXPECT_EQ(owner(), "D12345678");
}

// The same at the history: the stopped run's write finds its lock gone and another node's
// visit in the record, takes the lock again and adds its own visit to that one.
TEST_F(RecordLockTest, ARunWhoseLockWasBrokenRedoesItsVisitOnTheNewTotals) {
  const std::string programDir = dir_.path() + "/";
  RecordLock lock;
  HistoryRecord record;
  ASSERT_FALSE(readHistoryLocked(programDir, lock, record));
  const ActivityCounts run = {0, 1, 4, 0, 2, 0, 0, 0, 0, 0};
  addRunToHistory(record, run, "Stopped");
  record.formatNumber = 2;

  // Meanwhile: the other node broke the lock, counted its visit and still holds the lock.
  std::filesystem::remove_all(lockDir());
  HistoryRecord other;
  other.totals = {1, 0, 3, 0, 1, 0, 0, 0, 0, 0};
  const HistoryBytes bytes = encodeHistory(other);
  WriteFile(dir_.file("VS.HST"), std::string(bytes.begin(), bytes.end()));
  leaveLock("D12345678");
  int waits = 0;
  duringWait = [&] {
    if (++waits == 3) std::filesystem::remove_all(lockDir());  // the other node is done
  };

  ASSERT_FALSE(writeHistoryLocked(programDir, lock, record, run, "Stopped"));
  HistoryRecord stored;
  ASSERT_FALSE(readHistory(programDir, stored));
  const ActivityCounts both = {1, 1, 7, 0, 3, 0, 0, 0, 0, 0};
  EXPECT_EQ(stored.totals, both);
  EXPECT_EQ(stored.lastCallerName, "Stopped" + std::string(23, ' '));
  EXPECT_EQ(stored.formatNumber, 2);
  EXPECT_EQ(stored, record);
  EXPECT_FALSE(PathExists(lockDir()));
}

// After the record is written, a release that fails says the visit was counted, and leaves
// no lock directory that would stop the next node.
TEST_F(RecordLockTest, AFailedReleaseAfterTheWriteSaysTheVisitCounted) {
  const std::string programDir = dir_.path() + "/";
  RecordLock lock;
  HistoryRecord record;
  ASSERT_FALSE(readHistoryLocked(programDir, lock, record));
  record.totals.remoteUses = 1;
  failCall = "rmdir";
  failName = "VS.LCK";
  failError = EIO;
  const StageResult result = writeHistoryLocked(programDir, lock, record);
  failCall.clear();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->message, "Visit counted; error unlocking [" + programDir + "VS.HST]");
  EXPECT_EQ(result->code, 57);
  HistoryRecord stored;
  ASSERT_FALSE(readHistory(programDir, stored));
  EXPECT_EQ(stored.totals.remoteUses, 1);
  // What is left is an empty VS.LCK, which the next node breaks after the bound; VSCHECK
  // names it meanwhile.
  EXPECT_FALSE(PathExists(lockDir() + "/OWNER"));
  const LockCheck check = checkLockDirectory(programDir);
  EXPECT_EQ(check.state, LockState::Held);
}

TEST_F(RecordLockTest, TheInstallationCheckTellsEveryStateOfTheLock) {
  const std::string programDir = dir_.path() + "/";
  struct Case {
    const char* what;
    std::function<void(RecordLockTest&)> make;
    LockState state;
    bool breaking;
  };
  const Case cases[] = {
      {"nothing", [](RecordLockTest&) {}, LockState::None, false},
      {"a holder's lock", [](RecordLockTest& t) { t.leaveLock("D00000001"); }, LockState::Held,
       false},
      {"an empty lock", [](RecordLockTest& t) { MakeDir(t.lockDir()); }, LockState::Held, false},
      {"a lock being broken",
       [](RecordLockTest& t) {
         t.leaveLock("D00000001");
         MakeDir(t.lockDir() + "/BREAK");
       },
       LockState::Held, true},
      {"a file BREAK",
       [](RecordLockTest& t) {
         MakeDir(t.lockDir());
         WriteFile(t.lockDir() + "/BREAK", "");
       },
       LockState::Held, true},
      {"a file VS.LCK", [](RecordLockTest& t) { WriteFile(t.lockDir(), ""); }, LockState::File,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(lockDir());
    c.make(*this);
    const LockCheck check = checkLockDirectory(programDir);
    EXPECT_EQ(check.state, c.state);
    EXPECT_EQ(check.breaking, c.breaking);
  }
}

}  // namespace
