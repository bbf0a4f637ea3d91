// End to end: /MARK, /RESET and normal runs of the real executables on real files, with
// several nodes sharing one program directory.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/bbs_fixture.h"

using namespace testing_support;

namespace {

// Template installed as format 1 by all the tests below. A /MARK run, a session appended to the
// log and an /O run turn it into OUT.BBS and add the session to the shared history. Values are
// padded to the width of their macro, so a count of 1 fills eight columns.
const char kFormat[] = "Used @VSUSED@ times\r\nDown @VSPCDN@ Up @VSPCUP@\r\n";

// The /O switch with a DOS path: "/" would split the command line.
std::string outputArg(const Bbs& bbs, int node) {
  return "/O" + DosPath(bbs.nodeDir(node) + "/OUT.BBS");
}

// Exit code 0 alone proves little, since a refused run also returns it; the empty error stream is
// what shows that the run did its work.
void expectSilentSuccess(const ProcessResult& result) {
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
}

}  // namespace

TEST(EndToEndAccounting, MarkThenOutputCountsTheDoorSessionWithEveryExecutable) {
  for (const std::string exe : {"VS88", "VS286", "VS386"}) {
    SCOPED_TRACE(exe);
    if (!CanRun(exe)) {
      std::cout << "skipping " << exe << ": this processor lacks x86-64-v3\n";
      continue;
    }
    Bbs bbs;
    bbs.addNode(1, "Mary Sysop", true);
    bbs.writeFormat(1, kFormat);
    bbs.appendLog(1, DoorSessionLog({.downloads = 5}));  // before the mark: not counted

    expectSilentSuccess(bbs.run(1, {"/MARK"}, exe));
    EXPECT_EQ(ReadFile(bbs.markerPath(1)).size(), 8u);
    bbs.appendLog(1, DoorSessionLog({.downloads = 2,
                                     .created = 1,
                                     .uploads = 1,
                                     .localUploads = 1,
                                     .messagesIn = 9,
                                     .personal = 2,
                                     .messagesLeft = 3,
                                     .linesPerMessage = 12}));
    expectSilentSuccess(bbs.run(1, {outputArg(bbs, 1)}, exe));

    EXPECT_FALSE(PathExists(bbs.markerPath(1)));
    const std::string history = ReadFile(bbs.historyPath());
    ASSERT_EQ(history.size(), 74u);
    EXPECT_EQ(StoredTotals(history), (std::vector<int>{1, 0, 0, 1, 2, 2, 9, 3, 2, 36}));
    EXPECT_EQ(history.substr(40, 30), "Mary Sysop" + std::string(20, ' '));
    EXPECT_EQ(ReadFile(bbs.nodeDir(1) + "/OUT.BBS"),
              "Used 1        times\r\nDown 3        Up 2       \r\n");

    // The marker is used up: the next normal run is refused and writes no display file.
    const ProcessResult again = bbs.run(1, {"/O" + DosPath(bbs.nodeDir(1) + "/AGAIN.BBS")}, exe);
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_NE(again.err.find("You must first run VS88 /MARK or VS286/MARK or VS386 /MARK"),
              std::string::npos);
    EXPECT_FALSE(PathExists(bbs.nodeDir(1) + "/AGAIN.BBS"));
  }
}

TEST(EndToEndAccounting, EveryStartCreatesAMissingHistoryAndResetZeroesIt) {
  Bbs bbs;
  bbs.addNode(1);
  // A run without arguments is enough to create the history, as 74 zero bytes.
  const ProcessResult usage = bbs.run(1, {});
  EXPECT_EQ(usage.exitCode, 0);
  EXPECT_EQ(ReadFile(bbs.historyPath()), std::string(74, '\0'));

  bbs.writeFormat(1, kFormat);
  // The switch is also accepted in lower case and without its slash.
  expectSilentSuccess(bbs.run(1, {"mark"}));
  bbs.appendLog(1, DoorSessionLog({.downloads = 4}));
  expectSilentSuccess(bbs.run(1, {outputArg(bbs, 1), "/S"}));
  EXPECT_EQ(StoredTotals(ReadFile(bbs.historyPath()))[4], 4);

  expectSilentSuccess(bbs.run(1, {"/S", "/RESET"}));
  EXPECT_EQ(ReadFile(bbs.historyPath()), std::string(74, '\0'));
}

TEST(EndToEndAccounting, HeldLockDelaysASharedRunButNotAnUnsharedOne) {
  Bbs bbs;
  bbs.addNode(1);
  bbs.writeFormat(1, kFormat);
  expectSilentSuccess(bbs.run(1, {"/MARK"}));  // also creates the history

  // This test process is the other node: it holds the record's lock for about 3 seconds.
  const int fd = open(bbs.historyPath().c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 74;
  // The lock belongs to this open file description, and l_pid must be zero for it, which the empty
  // initializer ensures. It covers all 74 bytes of the record.
  ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &lock), 0);

  // Runs to its end while the lock is held, and leaves the marker that the shared run below needs.
  const auto unshared = bbs.run(1, {"/MARK"});  // a /MARK run never locks
  expectSilentSuccess(unshared);
  ProcessResult shared;
  // Started on its own thread because bbs.run returns only when the program ends, and this thread
  // must be free to release the lock meanwhile.
  std::thread node([&] { shared = bbs.run(1, {outputArg(bbs, 1), "/S"}); });
  std::this_thread::sleep_for(std::chrono::seconds(3));
  lock.l_type = F_UNLCK;
  ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &lock), 0);
  node.join();
  close(fd);

  expectSilentSuccess(shared);
  // The lower bound is under the 3 seconds slept because the node may start a little after the
  // sleep does.
  EXPECT_GE(shared.elapsed.count(), 2500);
  EXPECT_LT(shared.elapsed.count(), 8000);
  EXPECT_EQ(StoredTotals(ReadFile(bbs.historyPath()))[1], 1);
  EXPECT_TRUE(PathExists(bbs.nodeDir(1) + "/OUT.BBS"));

  // Without /S nothing waits for the lock.
  const int again = open(bbs.historyPath().c_str(), O_RDWR);
  lock.l_type = F_WRLCK;
  ASSERT_EQ(fcntl(again, F_OFD_SETLK, &lock), 0);
  // The shared run used up the marker, so another /MARK must come before the next output run.
  expectSilentSuccess(bbs.run(1, {"/MARK"}));
  const ProcessResult plain = bbs.run(1, {outputArg(bbs, 1)});
  // Closing drops the lock, so it must wait until the plain run has finished.
  close(again);
  expectSilentSuccess(plain);
  EXPECT_LT(plain.elapsed.count(), 2000);
  EXPECT_EQ(StoredTotals(ReadFile(bbs.historyPath()))[1], 2);
}

TEST(EndToEndAccounting, TwelveNodesAtOnceLoseNoCounts) {
  constexpr int kNodes = 12;
  constexpr int kRounds = 5;
  Bbs bbs;
  bbs.writeFormat(1, kFormat);
  for (int node = 1; node <= kNodes; ++node)
    bbs.addNode(node, "Caller " + std::to_string(node), node % 3 == 0);
  ASSERT_EQ(bbs.run(1, {}).exitCode, 0);  // the history exists before the nodes start

  std::atomic<int> failures{0};
  std::vector<std::thread> nodes;
  for (int node = 1; node <= kNodes; ++node) {
    nodes.emplace_back([&, node] {
      for (int round = 0; round < kRounds; ++round) {
        const ProcessResult mark = bbs.run(node, {"/MARK"});
        bbs.appendLog(node, DoorSessionLog({.downloads = node,
                                            .uploads = round,
                                            .messagesIn = 3,
                                            .messagesLeft = 1,
                                            .linesPerMessage = node}));
        const ProcessResult out = bbs.run(node, {outputArg(bbs, node), "/S"});
        if (mark.exitCode != 0 || !mark.err.empty() || out.exitCode != 0 || !out.err.empty()) {
          ++failures;
        }
      }
    });
  }
  for (std::thread& t : nodes) t.join();
  EXPECT_EQ(failures.load(), 0);

  int local = 0, remote = 0, downloads = 0, uploads = 0, lines = 0;
  for (int node = 1; node <= kNodes; ++node) {
    (node % 3 == 0 ? local : remote) += kRounds;
    downloads += node * kRounds;
    uploads += kRounds * (kRounds - 1) / 2;
    lines += node * kRounds;
  }
  const int runs = kNodes * kRounds;
  EXPECT_EQ(StoredTotals(ReadFile(bbs.historyPath())),
            (std::vector<int>{local, remote, 0, 0, downloads, uploads, 3 * runs, runs, 0, lines}));
}

// A BBS may start its doors with the standard devices closed. Their places are then taken for
// the run, so no file the program opens lands there: a report meant for the screen never goes
// into the history, the marker or the display file.
TEST(EndToEndAccounting, RunsWithTheStandardDevicesClosedWriteOnlyTheirFiles) {
  Bbs bbs;
  const std::vector<std::string> command = ProgramCommand(bbs.programDir() + "/VS88");
  if (command.size() != 1) GTEST_SKIP() << "the programs run through a wrapper here";
  bbs.addNode(1);
  bbs.writeFormat(1, kFormat);
  expectSilentSuccess(bbs.run(1, {"/RESET"}));
  const auto closedRun = [&](const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" <&- >&- 2>&-",
                                     command[0]};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessOptions options;
    options.currentDir = bbs.nodeDir(1);
    return RunProcess(argv, options);
  };
  ASSERT_EQ(closedRun({"/MARK"}).exitCode, 0);
  EXPECT_EQ(ReadFile(bbs.markerPath(1)).size(), 8u);
  bbs.appendLog(1, DoorSessionLog({.downloads = 2}));
  ASSERT_EQ(closedRun({outputArg(bbs, 1), "/S"}).exitCode, 0);
  const std::string display = "Used 1        times\r\nDown 2        Up 0       \r\n";
  EXPECT_EQ(ReadFile(bbs.nodeDir(1) + "/OUT.BBS"), display);
  // No marker now: the report goes to the closed screen and nowhere else.
  ASSERT_EQ(closedRun({outputArg(bbs, 1)}).exitCode, 0);
  EXPECT_EQ(ReadFile(bbs.nodeDir(1) + "/OUT.BBS"), display);
  const std::string history = ReadFile(bbs.historyPath());
  ASSERT_EQ(history.size(), 74u);
  EXPECT_EQ(StoredTotals(history)[4], 2);
}
