// Share mode (/S) on a file system without byte-range locks: every lock call of the program
// is refused with ENOLCK (injected at the platform's fcntl by the fault library), so the lock
// directory VS.LCK stands in. Real processes at once on one program directory; a lock left by
// a killed node; a live holder that a waiting node must not break.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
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
// Stale-lock bound (20 s of refusals) plus the grace and the waits around them.
constexpr std::chrono::seconds kBreakLow(20);
constexpr std::chrono::seconds kBreakHigh(30);

class ShareLockTest : public testing::Test {
 protected:
  void SetUp() override {
    if (kFaultShim.empty() || !PathExists(kFaultShim)) GTEST_SKIP() << "no fault library built";
    bbs_.writeFormat(1, CrLf({"Uses @VSUSED@ down @VSPCDN@"}));
  }

  // A run of the node's VS88 with every lock call refused for lack of locking support; the
  // refusals met are logged beside the node.
  ProcessResult runWithoutLocks(int node, const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {bbs_.programDir() + "/VS88"};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessOptions options;
    options.currentDir = bbs_.nodeDir(node);
    options.timeout = std::chrono::seconds(90);
    options.env = {{"LD_PRELOAD", kFaultShim},
                   {"VS_FAULT", "fcntl:ENOLCK::*"},
                   {"VS_FAULT_LOG", bbs_.nodeDir(node) + "/FAULTS.LOG"}};
    return RunProcess(argv, options);
  }

  // One visit: the mark, a session of one download, the shared normal run. Empty when both
  // runs succeeded silently.
  std::string visit(int node, std::chrono::milliseconds* elapsed = nullptr) {
    const ProcessResult mark = runWithoutLocks(node, {"/MARK"});
    bbs_.appendLog(node, DoorSessionLog({.downloads = 1}));
    const ProcessResult out =
        runWithoutLocks(node, {"/O" + DosPath(bbs_.nodeDir(node) + "/OUT.BBS"), "/S"});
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
    for (const std::string& problem : problems[node]) ADD_FAILURE() << "node " << node << ": " << problem;
    EXPECT_NE(ReadFile(bbs_.nodeDir(node) + "/FAULTS.LOG").find("fcntl " + std::to_string(ENOLCK)), std::string::npos)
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

// A holder that is alive answers a breaker by releasing: it finds BREAK inside its lock,
// removes it and then the lock. The waiting node must then take the lock in the ordinary
// way, never remove the holder's.
TEST_F(ShareLockTest, ALiveHolderAnsweringTheBreakerKeepsItsLock) {
  bbs_.addNode(1);
  ASSERT_EQ(bbs_.run(1, {}).exitCode, 0);
  MakeDir(lockDir());
  struct stat held {};
  ASSERT_EQ(stat(lockDir().c_str(), &held), 0);

  std::string problem;
  std::chrono::milliseconds elapsed{};
  std::thread waiting([&] { problem = visit(1, &elapsed); });
  const std::string breaker = lockDir() + "/BREAK";
  bool sawBreaker = false;
  bool keptOurs = false;
  for (int poll = 0; poll < 4000 && !sawBreaker; ++poll) {
    sawBreaker = PathExists(breaker);
    if (!sawBreaker) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (sawBreaker) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    struct stat now {};
    keptOurs = stat(lockDir().c_str(), &now) == 0 && now.st_ino == held.st_ino;
    rmdir(breaker.c_str());
    rmdir(lockDir().c_str());
  }
  waiting.join();
  EXPECT_TRUE(sawBreaker) << "no breaker came within 40 s";
  EXPECT_TRUE(keptOurs) << "the live holder's lock was removed";
  EXPECT_EQ(problem, "");
  EXPECT_GE(elapsed, kBreakLow);
  EXPECT_FALSE(PathExists(lockDir()));
  const std::vector<int> totals = StoredTotals(ReadFile(bbs_.historyPath()));
  ASSERT_EQ(totals.size(), 10u);
  EXPECT_EQ(totals[1], 1);
}

}  // namespace
