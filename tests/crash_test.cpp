// Crash safety: normal runs, with and without /S, on several nodes, are killed with SIGKILL at
// moments spread over their short life. After each kill the history is still one whole
// 74-byte record, either the one from before the run or the one after its update, the marker
// is either untouched or used up, and the node's next /MARK and normal run count exactly.
// First starts (which create the history) and /RESET runs are killed the same way: the
// history is then absent, the old record or a fresh one, never anything a later run cannot
// read. And nodes that all start at once in a directory without a history all succeed.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <latch>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/clock.h"
#include "tests/bbs_fixture.h"

extern char** environ;

using namespace testing_support;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kBbses = 4;  // each driven by a thread of its own
constexpr int kNodesPerBbs = 3;
constexpr int kKillsPerBbs = 75;
constexpr int kFillerLines = 400;  // a longer log tail lengthens the run
constexpr std::chrono::seconds kRunTimeout(30);

const DoorSession kSession = {.downloads = 2,
                              .created = 1,
                              .uploads = 1,
                              .localUploads = 1,
                              .messagesIn = 5,
                              .personal = 1,
                              .messagesLeft = 1,
                              .linesPerMessage = 7};
// What kSession adds to the ten totals of a remote call.
const std::vector<int> kSessionTotals = {0, 1, 0, 1, 2, 2, 5, 1, 1, 7};

std::string Caller(int node) { return "Crash Caller " + std::to_string(node); }

std::string SessionLog() {
  std::string log;
  for (int i = 0; i < kFillerLines; ++i) log += "10:00:00 Caller browsed the file areas\r\n";
  return log + DoorSessionLog(kSession);
}

// The record a completed run writes over before: the session added, the node's caller.
std::string RecordAfter(const std::string& before, int node) {
  std::string after = before;
  const std::vector<int> totals = StoredTotals(before);
  for (int i = 0; i < 10; ++i) {
    const auto sum =
        static_cast<std::uint32_t>(totals[i]) + static_cast<std::uint32_t>(kSessionTotals[i]);
    for (int b = 0; b < 4; ++b) after[4 * i + b] = static_cast<char>(sum >> (8 * b));
  }
  std::string name = Caller(node);
  name.resize(30, ' ');
  after.replace(40, 30, name);
  // The first run after a restart sets the start day and the format (the BBS has only 001).
  if (after.substr(70, 2) == std::string(2, '\0')) {
    const std::int16_t today = DayNumber(TodayText());
    after[70] = static_cast<char>(today & 0xFF);
    after[71] = static_cast<char>((today >> 8) & 0xFF);
  }
  after.replace(72, 2, std::string("\x01\0", 2));
  return after;
}

const std::string kFreshRecord(74, '\0');

// Starts the program in dir with its output thrown away; -1 when it could not be started.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& dir) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> copies = argv;
  std::vector<char*> args;
  for (std::string& arg : copies) args.push_back(arg.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  // A copy of the executable still open in a child of another thread makes it busy for a
  // moment (see ExecRetryingWhileBusy).
  int failed = ETXTBSY;
  for (int attempt = 0; attempt < 200 && failed == ETXTBSY; ++attempt) {
    failed = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    if (failed == ETXTBSY) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  posix_spawn_file_actions_destroy(&actions);
  return failed == 0 ? pid : -1;
}

enum class Ending { Killed, Finished, NotStarted };

// Runs the program and kills it with SIGKILL once delay has passed, unless it ended first.
Ending RunAndKill(const std::vector<std::string>& argv, const std::string& dir,
                  std::chrono::nanoseconds delay, std::chrono::nanoseconds* lifetime = nullptr) {
  const auto started = Clock::now();
  const pid_t pid = Spawn(argv, dir);
  if (pid < 0) return Ending::NotStarted;
  int status = 0;
  // Polling, not sleeping: the delays are down to microseconds.
  while (Clock::now() - started < delay) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      if (lifetime != nullptr) *lifetime = Clock::now() - started;
      return Ending::Finished;
    }
  }
  kill(pid, SIGKILL);
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFSIGNALED(status) ? Ending::Killed : Ending::Finished;
}

struct Tally {
  int runs = 0;
  int killed = 0;
  int beforeMarkerTaken = 0;   // history as before, marker untouched
  int beforeHistorySaved = 0;  // history as before, marker used up: this session is lost
  int afterHistorySaved = 0;   // history updated (a kill late in the run, or none at all)
  std::vector<std::string> problems;
};

class Node {
 public:
  Node(const Bbs& bbs, int node) : bbs_(bbs), node_(node) {}

  std::vector<std::string> outputArgs(bool shared) const {
    std::vector<std::string> args = {"/O" + DosPath(bbs_.nodeDir(node_) + "/OUT.BBS")};
    if (shared) args.push_back("/S");
    return args;
  }
  std::vector<std::string> command(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {bbs_.programDir() + "/VS88"};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }
  const std::string& dir() const { return dir_; }

  // A /MARK run and the session appended to the log; empty when it went well.
  std::string markAndLog() const {
    const ProcessResult mark = run({"/MARK"});
    if (mark.exitCode != 0 || !mark.err.empty()) return "/MARK failed: " + mark.err;
    AppendFile(bbs_.logPath(node_), SessionLog());
    return "";
  }

  // A normal run that is not killed, which must count the session exactly.
  std::string countExactly(bool shared) const {
    const std::string before = ReadFile(bbs_.historyPath());
    const ProcessResult out = run(outputArgs(shared));
    if (out.exitCode != 0 || !out.err.empty()) return "normal run failed: " + out.err;
    const std::string history = ReadFile(bbs_.historyPath());
    if (history != RecordAfter(before, node_)) return "miscounted";
    if (PathExists(bbs_.markerPath(node_))) return "marker left after a normal run";
    const std::vector<int> totals = StoredTotals(history);
    std::string uses = std::to_string(totals[0] + totals[1]);
    uses.resize(8, ' ');
    if (ReadFile(bbs_.nodeDir(node_) + "/OUT.BBS") != "Used " + uses + " times\r\n") {
      return "display file not written whole";
    }
    return "";
  }

  int number() const { return node_; }

 private:
  ProcessResult run(const std::vector<std::string>& args) const {
    ProcessOptions options;
    options.currentDir = dir_;
    options.timeout = kRunTimeout;
    return RunProcess(command(args), options);
  }

  const Bbs& bbs_;
  int node_;
  std::string dir_ = bbs_.nodeDir(node_);
};

// What one kill left behind; adds a problem when it is anything but a clean state.
void Judge(const Bbs& bbs, const Node& node, const std::string& historyBefore,
           const std::string& markerBefore, Tally& tally) {
  const std::string history = ReadFile(bbs.historyPath());
  const bool markerThere = PathExists(bbs.markerPath(node.number()));
  const std::string where = "node " + std::to_string(node.number()) + ": ";
  if (markerThere && ReadFile(bbs.markerPath(node.number())) != markerBefore) {
    tally.problems.push_back(where + "marker changed");
  }
  if (history == historyBefore) {
    ++(markerThere ? tally.beforeMarkerTaken : tally.beforeHistorySaved);
  } else if (history == RecordAfter(historyBefore, node.number())) {
    ++tally.afterHistorySaved;
    if (markerThere) tally.problems.push_back(where + "history updated but marker kept");
  } else {
    tally.problems.push_back(where + "history of " + std::to_string(history.size()) +
                             " bytes is neither the old nor the new record");
  }
}

// The BBS's nodes, its one format and its history; empty when it went well.
std::string Prepare(Bbs& bbs) {
  bbs.writeFormat(1, "Used @VSUSED@ times\r\n");
  for (int node = 1; node <= kNodesPerBbs; ++node) bbs.addNode(node, Caller(node));
  const ProcessResult first = bbs.run(1, {});  // creates the history
  if (ReadFile(bbs.historyPath()).size() == 74) return "";
  return "no history to start with (exit " + std::to_string(first.exitCode) +
         (first.timedOut ? ", timed out" : "") + "): " + first.err;
}

// Kills normal runs of one BBS's nodes in turn, checking each time what was left.
void Crash(unsigned seed, Tally& tally) {
  Bbs bbs;
  if (const std::string problem = Prepare(bbs); !problem.empty()) {
    tally.problems.push_back(problem);
    return;
  }
  std::vector<Node> nodes;
  for (int number = 1; number <= kNodesPerBbs; ++number) nodes.emplace_back(bbs, number);
  std::mt19937 random(seed);

  // A first, complete run on every node sets the start day and the format, and shows how
  // long a run lives: the kills are spread over that time.
  std::chrono::nanoseconds lifetime{0};
  for (const Node& node : nodes) {
    if (const std::string problem = node.markAndLog(); !problem.empty()) {
      tally.problems.push_back(problem);
      return;
    }
    const std::string before = ReadFile(bbs.historyPath());
    std::chrono::nanoseconds took{0};
    if (RunAndKill(node.command(node.outputArgs(true)), node.dir(), kRunTimeout, &took) !=
            Ending::Finished ||
        // The very first run also sets the start day and the format: the totals tell.
        StoredTotals(ReadFile(bbs.historyPath())) !=
            StoredTotals(RecordAfter(before, node.number()))) {
      tally.problems.push_back("the first run did not count exactly");
      return;
    }
    lifetime = std::max(lifetime, took);
  }
  std::uniform_int_distribution<std::int64_t> delays(0, lifetime.count());

  for (int kill = 0; kill < kKillsPerBbs; ++kill) {
    const Node& node = nodes[static_cast<std::size_t>(kill % kNodesPerBbs)];
    const bool shared = random() % 2 == 0;
    if (const std::string problem = node.markAndLog(); !problem.empty()) {
      tally.problems.push_back(problem);
      return;
    }
    const std::string historyBefore = ReadFile(bbs.historyPath());
    const std::string markerBefore = ReadFile(bbs.markerPath(node.number()));
    const Ending ending = RunAndKill(node.command(node.outputArgs(shared)), node.dir(),
                                     std::chrono::nanoseconds(delays(random)));
    if (ending == Ending::NotStarted) {
      tally.problems.push_back("could not start the program");
      return;
    }
    ++tally.runs;
    if (ending == Ending::Killed) ++tally.killed;
    Judge(bbs, node, historyBefore, markerBefore, tally);

    // The node goes on as if nothing had happened.
    for (const std::string& problem : {node.markAndLog(), node.countExactly(!shared)}) {
      if (!problem.empty()) tally.problems.push_back("after a kill: " + problem);
    }
  }
}

// Runs that write the history from nothing.
enum class Restart { FirstStart, Reset, SharedReset };
constexpr int kRestartKinds = 3;
constexpr int kKillsPerRestartKind = 1000;  // over all BBSes; a quarter in a sanitized build

std::vector<std::string> RestartArgs(Restart kind) {
  switch (kind) {
    case Restart::FirstStart:
      return {"/MARK"};
    case Restart::Reset:
      return {"/RESET"};
    case Restart::SharedReset:
      return {"/S", "/RESET"};
  }
  return {};
}

struct RestartTally {
  int kills[kRestartKinds] = {};
  int absent = 0, old = 0, fresh = 0;
  std::vector<std::string> problems;
};

// Kills first starts and /RESET runs of one BBS until each kind has been killed `kills`
// times, checking what each kill left and that the node then counts exactly.
void CrashRestarts(unsigned seed, int kills, RestartTally& tally) {
  Bbs bbs;
  if (const std::string problem = Prepare(bbs); !problem.empty()) {
    tally.problems.push_back(problem);
    return;
  }
  const Node node(bbs, 1);
  std::mt19937 random(seed);
  for (int k = 0; k < kRestartKinds; ++k) {
    const Restart kind = static_cast<Restart>(k);
    const std::vector<std::string> argv = node.command(RestartArgs(kind));
    // Complete runs show how long this kind lives: the kills are spread over the shortest
    // such life, so that a busy moment while it is measured does not let most runs finish.
    std::chrono::nanoseconds lifetime = kRunTimeout;
    for (int run = 0; run < 3; ++run) {
      if (kind == Restart::FirstStart) std::remove(bbs.historyPath().c_str());
      std::chrono::nanoseconds took{0};
      if (RunAndKill(argv, node.dir(), kRunTimeout, &took) != Ending::Finished) {
        tally.problems.push_back("a complete restart run did not finish");
        return;
      }
      lifetime = std::min(lifetime, took);
    }
    std::uniform_int_distribution<std::int64_t> delays(0, lifetime.count());
    // Each round's last normal run leaves totals, so that a kill shows whether the old record
    // or a fresh one is left.
    for (const std::string& problem : {node.markAndLog(), node.countExactly(true)}) {
      if (problem.empty()) continue;
      tally.problems.push_back("before the kills: " + problem);
      return;
    }
    for (int attempt = 0; tally.kills[k] < kills && attempt < 20 * kills; ++attempt) {
      if (kind == Restart::FirstStart) std::remove(bbs.historyPath().c_str());
      const std::string before = ReadFile(bbs.historyPath());
      const bool historyThere = PathExists(bbs.historyPath());
      const Ending ending = RunAndKill(argv, node.dir(), std::chrono::nanoseconds(delays(random)));
      if (ending == Ending::NotStarted) {
        tally.problems.push_back("could not start the program");
        return;
      }
      if (ending == Ending::Killed) ++tally.kills[k];

      const std::string where = "kind " + std::to_string(k) + ": ";
      const std::string history = ReadFile(bbs.historyPath());
      if (!PathExists(bbs.historyPath())) {
        ++tally.absent;
        if (historyThere) tally.problems.push_back(where + "history removed");
      } else if (historyThere && history == before) {
        ++tally.old;
      } else if (history == kFreshRecord) {
        ++tally.fresh;
      } else {
        tally.problems.push_back(where + "history of " + std::to_string(history.size()) +
                                 " bytes is neither absent, the old record nor a fresh one");
      }
      // The node goes on as if nothing had happened, and nothing is left lying about.
      for (const std::string& problem : {node.markAndLog(), node.countExactly(random() % 2 == 0)}) {
        if (!problem.empty()) tally.problems.push_back(where + "after a kill: " + problem);
      }
      if (!bbs.creationCopies().empty()) {
        tally.problems.push_back(where +
                                 "copy left beside the history: " + bbs.creationCopies()[0]);
      }
    }
  }
}

}  // namespace

TEST(CrashTest, KilledFirstStartsAndResetsLeaveAReadableHistory) {
  const int killsPerKind = SanitizedBuild() ? kKillsPerRestartKind / 4 : kKillsPerRestartKind;
  std::vector<RestartTally> tallies(kBbses);
  std::vector<std::thread> threads;
  const auto started = Clock::now();
  for (int i = 0; i < kBbses; ++i) {
    threads.emplace_back([&tallies, i, killsPerKind] {
      CrashRestarts(2000u + static_cast<unsigned>(i), (killsPerKind + kBbses - 1) / kBbses,
                    tallies[i]);
    });
  }
  for (std::thread& t : threads) t.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();

  RestartTally all;
  for (const RestartTally& t : tallies) {
    for (const std::string& problem : t.problems) ADD_FAILURE() << problem;
    for (int k = 0; k < kRestartKinds; ++k) all.kills[k] += t.kills[k];
    all.absent += t.absent;
    all.old += t.old;
    all.fresh += t.fresh;
  }
  std::cout << "restart crash: " << all.kills[0] << " first starts, " << all.kills[1]
            << " resets and " << all.kills[2] << " shared resets killed, in " << seconds
            << " s; history then absent " << all.absent << ", old " << all.old << ", fresh "
            << all.fresh << "\n";
  for (int k = 0; k < kRestartKinds; ++k) EXPECT_GE(all.kills[k], killsPerKind);
  // The kills must have met the runs both before and after the history was written.
  EXPECT_GT(all.absent, 0);
  EXPECT_GT(all.old, 0);
  EXPECT_GT(all.fresh, 0);
}

TEST(CrashTest, NodesStartingTogetherWithoutAHistoryAllSucceed) {
  constexpr int kRounds = 150;
  constexpr int kNodes = 4;
  Bbs bbs;
  bbs.writeFormat(1, "Used @VSUSED@ times\r\n");
  for (int node = 1; node <= kNodes; ++node) bbs.addNode(node, Caller(node));
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::remove(bbs.historyPath().c_str());
    std::vector<ProcessResult> results(kNodes);
    std::latch ready(kNodes);
    std::vector<std::thread> threads;
    for (int node = 1; node <= kNodes; ++node) {
      threads.emplace_back([&, node] {
        ready.arrive_and_wait();
        // Two nodes mark, one restarts the totals, one only shows the usage screen.
        const std::vector<std::vector<std::string>> args = {
            {"/MARK"}, {"/S", "/RESET"}, {}, {"/MARK"}};
        results[static_cast<std::size_t>(node - 1)] =
            bbs.run(node, args[static_cast<std::size_t>(node - 1)]);
      });
    }
    for (std::thread& t : threads) t.join();
    for (int node = 1; node <= kNodes; ++node) {
      const ProcessResult& result = results[static_cast<std::size_t>(node - 1)];
      EXPECT_EQ(result.exitCode, 0) << "node " << node;
      EXPECT_EQ(result.err, "") << "node " << node;
    }
    ASSERT_EQ(ReadFile(bbs.historyPath()), kFreshRecord);
    ASSERT_EQ(bbs.creationCopies(), std::vector<std::string>{});
  }
  // And the history so made counts.
  const Node node(bbs, 1);
  EXPECT_EQ(node.markAndLog(), "");
  EXPECT_EQ(node.countExactly(true), "");
}

TEST(CrashTest, KilledRunsLeaveWholeRecordsAndTheNodesGoOn) {
  std::vector<Tally> tallies(kBbses);
  std::vector<std::thread> threads;
  const auto started = Clock::now();
  for (int i = 0; i < kBbses; ++i) {
    threads.emplace_back([&tallies, i] { Crash(1000u + static_cast<unsigned>(i), tallies[i]); });
  }
  for (std::thread& t : threads) t.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();

  Tally all;
  for (const Tally& t : tallies) {
    for (const std::string& problem : t.problems) ADD_FAILURE() << problem;
    all.runs += t.runs;
    all.killed += t.killed;
    all.beforeMarkerTaken += t.beforeMarkerTaken;
    all.beforeHistorySaved += t.beforeHistorySaved;
    all.afterHistorySaved += t.afterHistorySaved;
  }
  std::cout << "crash: " << all.runs << " runs, " << all.killed << " killed, in " << seconds
            << " s; history as before with the marker kept " << all.beforeMarkerTaken
            << ", as before with the marker used up " << all.beforeHistorySaved << ", updated "
            << all.afterHistorySaved << "\n";
  // The kills must have met the runs both early and late.
  EXPECT_GT(all.beforeMarkerTaken, 0);
  EXPECT_GT(all.afterHistorySaved, 0);
}
