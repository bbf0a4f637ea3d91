// Share mode (/S) on a file system without byte-range locks, or with a lock manager that
// comes and goes: the lock calls of the program are refused with ENOLCK (injected at the
// platform's fcntl by the fault library), so the lock directory VS.LCK alone excludes the
// runs. Real processes at once on one program directory; locks left by killed nodes and
// breakers; a holder stopped past the stale bound; other causes; interrupted calls.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/bbs_fixture.h"

using namespace testing_support;

namespace {

#ifdef VS_FAULT_SHIM
const std::string kFaultShim = VS_FAULT_SHIM;
#else
const std::string kFaultShim;
#endif

// A run that waited for the lock took at least one wait of 18 ticks (about 0.99 s).
constexpr std::chrono::milliseconds kLockWaitSign(900);
// Stale-lock bound (20 s of refusals) and the waits around it.
constexpr std::chrono::seconds kBreakLow(20);
constexpr std::chrono::seconds kBreakHigh(30);

class ShareLockTest : public testing::Test {
 protected:
  void SetUp() override {
    if (kFaultShim.empty() || !PathExists(kFaultShim)) GTEST_SKIP() << "no fault library built";
    bbs_.writeFormat(1, CrLf({"Uses @VSUSED@ down @VSPCDN@"}));
  }

  // A run of the node's VS88 with the faults given, by default every lock call refused for
  // lack of locking support; the faults met are logged beside the node.
  ProcessResult runWithoutLocks(int node, const std::vector<std::string>& args,
                                const std::string& faults = "fcntl:ENOLCK::*") const {
    std::vector<std::string> argv = {bbs_.programDir() + "/VS88"};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessOptions options;
    options.currentDir = bbs_.nodeDir(node);
    options.timeout = std::chrono::seconds(90);
    options.env = {{"LD_PRELOAD", kFaultShim},
                   {"VS_FAULT", faults},
                   {"VS_FAULT_LOG", bbs_.nodeDir(node) + "/FAULTS.LOG"}};
    return RunProcess(argv, options);
  }

  // One visit: the mark, a session of one download, the shared normal run. Empty when both
  // runs succeeded silently.
  std::string visit(int node, std::chrono::milliseconds* elapsed = nullptr,
                    const std::string& faults = "fcntl:ENOLCK::*") {
    const ProcessResult mark = runWithoutLocks(node, {"/MARK"}, faults);
    bbs_.appendLog(node, DoorSessionLog({.downloads = 1}));
    const ProcessResult out =
        runWithoutLocks(node, {"/O" + DosPath(bbs_.nodeDir(node) + "/OUT.BBS"), "/S"}, faults);
    if (elapsed != nullptr) {
      *elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(out.elapsed);
    }
    for (const ProcessResult* run : {&mark, &out}) {
      if (run->timedOut) return "a run did not end";
      if (run->exitCode != 0 || !run->out.empty() || !run->err.empty()) {
        return "a run failed: " + run->out + run->err;
      }
    }
    return "";
  }

  std::string lockDir() const { return bbs_.programDir() + "/VS.LCK"; }

  Bbs bbs_;
};

TEST_F(ShareLockTest, NodesAtOnceWithoutLocksCountEveryVisit) {
  constexpr int kNodes = 8;
  constexpr int kVisits = 15;
  for (int node = 1; node <= kNodes; ++node) bbs_.addNode(node, "Node " + std::to_string(node));
  ASSERT_EQ(bbs_.run(1, {}).exitCode, 0);

  std::vector<std::vector<std::string>> problems(kNodes + 1);
  std::atomic<int> waited{0};
  std::vector<std::thread> nodes;
  const auto started = std::chrono::steady_clock::now();
  for (int node = 1; node <= kNodes; ++node) {
    nodes.emplace_back([&, node] {
      for (int round = 0; round < kVisits; ++round) {
        std::chrono::milliseconds elapsed{};
        const std::string problem = visit(node, &elapsed);
        if (!problem.empty()) problems[node].push_back(problem);
        if (elapsed > kLockWaitSign) ++waited;
      }
    });
  }
  for (std::thread& t : nodes) t.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  for (int node = 1; node <= kNodes; ++node) {
    for (const std::string& problem : problems[node])
      ADD_FAILURE() << "node " << node << ": " << problem;
    EXPECT_NE(ReadFile(bbs_.nodeDir(node) + "/FAULTS.LOG").find("fcntl " + std::to_string(ENOLCK)),
              std::string::npos)
        << "node " << node << " met no refused lock";
  }
  const std::vector<int> totals = StoredTotals(ReadFile(bbs_.historyPath()));
  ASSERT_EQ(totals.size(), 10u);
  EXPECT_EQ(totals[0] + totals[1], kNodes * kVisits);
  EXPECT_EQ(totals[4], kNodes * kVisits);
  EXPECT_FALSE(PathExists(lockDir()));
  std::cout << "without locks: " << kNodes << " nodes x " << kVisits << " visits in " << seconds
            << " s; " << waited << " shared runs waited for the lock directory\n";
}

// What a node killed while it held the lock leaves: the lock directory, nothing in it.
TEST_F(ShareLockTest, ALockLeftByAKilledNodeIsBrokenWithinTheBound) {
  bbs_.addNode(1);
  bbs_.addNode(2);
  ASSERT_EQ(bbs_.run(1, {}).exitCode, 0);
  MakeDir(lockDir());
  std::chrono::milliseconds first{}, second{};
  EXPECT_EQ(visit(1, &first), "");
  EXPECT_EQ(visit(2, &second), "");
  EXPECT_GE(first, kBreakLow);
  EXPECT_LE(first, kBreakHigh);
  EXPECT_LT(second, kLockWaitSign);  // nothing is left in the way of the next node
  EXPECT_FALSE(PathExists(lockDir()));
  const std::vector<int> totals = StoredTotals(ReadFile(bbs_.historyPath()));
  ASSERT_EQ(totals.size(), 10u);
  EXPECT_EQ(totals[1], 2);
  std::cout << "a stale lock directory was broken after " << first.count() << " ms\n";
}

// A breaker killed during its break leaves BREAK inside the lock: that BREAK too is stale
// after a further bound, and goes with the lock, so the next node waits about 40 seconds
// instead of failing for ever.
TEST_F(ShareLockTest, ABreakerKilledDuringItsBreakCostsTheNextNodeOneMoreBound) {
  bbs_.addNode(1);
  ASSERT_EQ(bbs_.run(1, {}).exitCode, 0);
  MakeDir(lockDir());
  WriteFile(lockDir() + "/OWNER", "D00000001");
  MakeDir(lockDir() + "/BREAK");
  std::chrono::milliseconds elapsed{};
  EXPECT_EQ(visit(1, &elapsed), "");
  EXPECT_GE(elapsed, 2 * kBreakLow);
  EXPECT_LE(elapsed, 2 * kBreakHigh);
  EXPECT_FALSE(PathExists(lockDir()));
  const std::vector<int> totals = StoredTotals(ReadFile(bbs_.historyPath()));
  ASSERT_EQ(totals.size(), 10u);
  EXPECT_EQ(totals[1], 1);
  std::cout << "a lock with a killed breaker's BREAK was broken after " << elapsed.count()
            << " ms\n";
}

// A holder stopped right after its locked read (a suspended VM, SIGSTOP) past the stale
// bound: the next node breaks its lock and counts, a third node gets in after that one, and
// the stopped run, let go on, finds its token gone and does its visit again on the new
// totals. Every visit is counted.
TEST_F(ShareLockTest, AHolderStoppedPastTheBoundNeverWritesOverTheOthers) {
  for (int node = 1; node <= 3; ++node) bbs_.addNode(node);
  ASSERT_EQ(bbs_.run(1, {}).exitCode, 0);
  ASSERT_EQ(runWithoutLocks(1, {"/MARK"}).exitCode, 0);
  bbs_.appendLog(1, DoorSessionLog({.downloads = 1}));
  const std::string log = bbs_.nodeDir(1) + "/FAULTS.LOG";
  ProcessResult stopped;
  std::thread holder([&] {
    // The first seek of the history is the one before the write, after the locked read.
    stopped = runWithoutLocks(1, {"/O" + DosPath(bbs_.nodeDir(1) + "/OUT.BBS"), "/S"},
                              "lseek:STOP:VS.HST:1");
  });
  pid_t pid = 0;
  for (int poll = 0; poll < 1000 && pid == 0; ++poll) {
    const std::string text = ReadFile(log);
    const std::size_t at = text.find("STOP ");
    if (at != std::string::npos) pid = static_cast<pid_t>(std::stoi(text.substr(at + 5)));
    if (pid == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_NE(pid, 0) << "the holder never stopped";
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // stopped for sure by now
  std::chrono::milliseconds second{}, third{};
  const std::string secondProblem = visit(2, &second);
  const std::string thirdProblem = visit(3, &third);
  kill(pid, SIGCONT);
  holder.join();
  EXPECT_EQ(secondProblem, "");
  EXPECT_EQ(thirdProblem, "");
  EXPECT_FALSE(stopped.timedOut);
  EXPECT_EQ(stopped.exitCode, 0);
  EXPECT_EQ(stopped.out + stopped.err, "");
  EXPECT_GE(second, kBreakLow);
  EXPECT_LT(third, kLockWaitSign);
  EXPECT_FALSE(PathExists(lockDir()));
  const std::vector<int> totals = StoredTotals(ReadFile(bbs_.historyPath()));
  ASSERT_EQ(totals.size(), 10u);
  EXPECT_EQ(totals[1], 3);
  EXPECT_EQ(totals[4], 3);
  std::cout << "a holder stopped past the bound: the next node waited " << second.count()
            << " ms, the one after " << third.count() << " ms; all 3 visits counted\n";
}

// A lock manager that comes and goes (NFS): 30% of the lock calls refused for lack of locking
// support, so some runs hold the byte range and the lock directory and some the directory
// alone. They exclude each other all the same: every visit is counted. VS_FULL_RACE=1 runs
// the full race of 32 nodes x 15 visits.
TEST_F(ShareLockTest, RunsWithAndWithoutTheByteRangeExcludeEachOther) {
  const bool full = std::getenv("VS_FULL_RACE") != nullptr;
  const int kNodes = full ? 32 : 8;
  const int kVisits = full ? 15 : 8;
  for (int node = 1; node <= kNodes; ++node) bbs_.addNode(node, "Node " + std::to_string(node));
  ASSERT_EQ(bbs_.run(1, {}).exitCode, 0);

  std::vector<std::vector<std::string>> problems(kNodes + 1);
  std::vector<std::thread> nodes;
  const auto started = std::chrono::steady_clock::now();
  for (int node = 1; node <= kNodes; ++node) {
    nodes.emplace_back([&, node] {
      for (int round = 0; round < kVisits; ++round) {
        const std::string problem = visit(node, nullptr, "fcntl:ENOLCK::30%");
        if (!problem.empty()) problems[node].push_back(problem);
      }
    });
  }
  for (std::thread& t : nodes) t.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  int refused = 0;
  for (int node = 1; node <= kNodes; ++node) {
    for (const std::string& problem : problems[node])
      ADD_FAILURE() << "node " << node << ": " << problem;
    const std::string faults = ReadFile(bbs_.nodeDir(node) + "/FAULTS.LOG");
    for (std::size_t at = faults.find("fcntl"); at != std::string::npos;
         at = faults.find("fcntl", at + 1))
      ++refused;
  }
  EXPECT_GT(refused, 0);
  const std::vector<int> totals = StoredTotals(ReadFile(bbs_.historyPath()));
  ASSERT_EQ(totals.size(), 10u);
  EXPECT_EQ(totals[0] + totals[1], kNodes * kVisits);
  EXPECT_EQ(totals[4], kNodes * kVisits);
  EXPECT_FALSE(PathExists(lockDir()));
  std::cout << "30% of lock calls refused: " << kNodes << " nodes x " << kVisits << " visits, "
            << totals[4] << " counted, in " << seconds << " s (" << refused
            << " lock calls refused)\n";
}

// A lock, make or removal refused for another cause than another node's hold ends the run at
// once with that cause; with or without the byte range.
TEST_F(ShareLockTest, OtherCausesAreReportedAtOnce) {
  struct Case {
    const char* faults;
    const char* report;
  };
  const Case cases[] = {
      {"fcntl:ENOLCK::*;mkdir:EACCES:VS.LCK:*", "Access denied"},
      {"mkdir:EACCES:VS.LCK:*", "Access denied"},
      {"fcntl:ENOLCK::*;mkdir:EIO:VS.LCK:*", "Device I/O error"},
      {"fcntl:ENOLCK::*;mkdir:ESTALE:VS.LCK:*", "Drive not ready"},
      // A network error on the byte range: the history is opened afresh once, then it ends.
      {"fcntl:ESTALE:VS.HST:*", "Access denied"},
      {"fcntl:ENOLCK::*;open:ESTALE:OWNER:1", "Drive not ready"},
  };
  bbs_.addNode(1);
  ASSERT_EQ(bbs_.run(1, {}).exitCode, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faults);
    ASSERT_EQ(runWithoutLocks(1, {"/MARK"}, c.faults).exitCode, 0);
    const ProcessResult out =
        runWithoutLocks(1, {"/O" + DosPath(bbs_.nodeDir(1) + "/OUT.BBS"), "/S"}, c.faults);
    EXPECT_NE(out.err.find("Error locking ["), std::string::npos) << out.err;
    EXPECT_NE(out.err.find(std::string("VS.HST]") + c.report), std::string::npos) << out.err;
    EXPECT_LT(out.elapsed, std::chrono::seconds(5));
    EXPECT_FALSE(PathExists(lockDir()));
  }
}

// Interrupted calls are made again: one on each call costs nothing; one on every read ends the
// run with a report instead of spinning.
TEST_F(ShareLockTest, InterruptedCallsAreTriedAgainAFewTimes) {
  bbs_.addNode(1);
  ASSERT_EQ(bbs_.run(1, {}).exitCode, 0);
  for (const char* once : {"open:EINTR:VS.HST:1", "lseek:EINTR:VS.HST:1", "read:EINTR:VS.HST:1",
                           "write:EINTR:VS.HST:1", "mkdir:EINTR:VS.LCK:1", "rmdir:EINTR:VS.LCK:1",
                           "fcntl:EINTR:VS.HST:1"}) {
    SCOPED_TRACE(once);
    EXPECT_EQ(visit(1, nullptr, once), "");
  }
  ASSERT_EQ(runWithoutLocks(1, {"/MARK"}, "").exitCode, 0);
  const ProcessResult out = runWithoutLocks(1, {"/O" + DosPath(bbs_.nodeDir(1) + "/OUT.BBS"), "/S"},
                                            "read:EINTR:VS.HST:*");
  EXPECT_FALSE(out.timedOut);
  EXPECT_NE(out.err.find("Error reading ["), std::string::npos) << out.err;
  const std::vector<int> totals = StoredTotals(ReadFile(bbs_.historyPath()));
  ASSERT_EQ(totals.size(), 10u);
  EXPECT_EQ(totals[1], 7);
}

}  // namespace
