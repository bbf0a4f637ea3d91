// A multi-node soak: many nodes of one BBS, each with its own current directory, DOOR.SYS and
// activity log and all sharing one program directory, run their door sessions at the same time
// (/MARK, the session appended to the log, /O ... /S), round after round. Nothing may be lost:
// the final totals are the exact sums, every display file is well formed, and every run ends
// within a bounded time.

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "support/text.h"
#include "tests/bbs_fixture.h"

using namespace testing_support;

namespace {

constexpr int kNodes = 32;
constexpr int kRounds = 25;
constexpr int kFormats = 3;
// A run that waited for the history's lock takes at least one wait of 18 ticks (about 0.99 s).
constexpr std::chrono::milliseconds kLockWaitSign(900);
// Beyond the 60 lock attempts of about a second each that a run may spend before it gives up.
constexpr std::chrono::seconds kRunTimeout(90);
constexpr int kNameWidth = 30;

std::string Caller(int node) { return "Soak Caller " + std::to_string(node); }
bool IsLocal(int node) { return node % 4 == 0; }
std::string Executable(int node) {
  const std::string names[] = {"VS88", "VS286", "VS386"};
  const std::string& name = names[node % 3];
  return CanRun(name) ? name : "VS88";
}

DoorSession SessionOf(int node, int round) {
  return {.downloads = 1 + node % 3,
          .created = round % 2,
          .uploads = node % 2,
          .localUploads = round % 3 == 0 ? 1 : 0,
          .messagesIn = node % 10,
          .personal = round % 4,
          .messagesLeft = 1 + round % 2,
          .linesPerMessage = 1 + (node + round) % 20};
}

// What one session adds to the ten totals.
std::vector<long long> TotalsOf(const DoorSession& s, bool local) {
  return {local ? 1 : 0,
          !local ? 1 : 0,
          0,
          s.created,
          s.downloads,
          s.uploads + s.localUploads,
          s.messagesIn,
          s.messagesLeft,
          s.personal,
          static_cast<long long>(s.messagesLeft) * s.linesPerMessage};
}

std::string FormatText(int number) {
  return CrLf({"Format " + std::to_string(number), "Uses @VSUSED@ local @VSUSEL@ remote @VSUSEO@",
               "Down @VSPCDN@ Up @VSPCUP@ In @VSMGDN@ Left @VSMGUP@",
               "Caller @VS-LEFT-PREVIOUSUSERFULLNAME@|", "Today @ENDATE@ @TIMENW@"});
}

// The whole number of an 8-character field: digits, then blanks; -1 when it is not one.
long long FieldNumber(const std::string& line, std::size_t at) {
  if (line.size() < at + 8) return -1;
  const std::string field = line.substr(at, 8);
  const std::size_t digits = field.find_first_not_of("0123456789");
  if (digits == 0) return -1;
  if (digits != std::string::npos && field.find_first_not_of(' ', digits) != std::string::npos) {
    return -1;
  }
  return std::stoll(field.substr(0, digits));
}

// Where the 8-character number macros of a template line stand.
std::vector<std::size_t> NumberFields(const std::string& templateLine) {
  std::vector<std::size_t> fields;
  for (std::size_t at = templateLine.find("@VS"); at != std::string::npos;
       at = templateLine.find("@VS", at + 8)) {
    fields.push_back(at);
  }
  return fields;
}

// Checks a node's display file right after its run; empty when it is well formed. usesSoFar
// is what this node alone has counted, which the totals shown must include.
std::string DisplayProblem(const std::string& display, int node, long long usesSoFar,
                           long long usesInAll) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = display.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(display.substr(start, end - start));
  }
  if (start != display.size() || lines.size() != 5) return "not 5 lines each ending in CR LF";
  if (lines[0].size() != 8 || lines[0].substr(0, 7) != "Format " || lines[0][7] < '1' ||
      lines[0][7] > '0' + kFormats) {
    return "bad format line: " + lines[0];
  }
  std::vector<std::string> format;
  const std::string formatText = FormatText(lines[0][7] - '0');
  for (std::size_t from = 0, end; (end = formatText.find("\r\n", from)) != std::string::npos;
       from = end + 2) {
    format.push_back(formatText.substr(from, end - from));
  }
  // Lines 2 and 3: the template's text around fields that are whole numbers.
  std::vector<long long> numbers;
  for (const std::size_t i : {1u, 2u}) {
    if (lines[i].size() != format[i].size()) return "line of the wrong length: " + lines[i];
    std::string text = lines[i];
    for (const std::size_t at : NumberFields(format[i])) {
      numbers.push_back(FieldNumber(lines[i], at));
      if (numbers.back() < 0) return "bad number field: " + lines[i];
      text.replace(at, 8, format[i].substr(at, 8));
    }
    if (text != format[i]) return "text around the fields changed: " + lines[i];
  }
  const long long uses = numbers[0], local = numbers[1], remote = numbers[2];
  if (uses != local + remote) return "uses are not local plus remote: " + lines[1];
  if (uses < usesSoFar || uses > usesInAll) return "uses out of range: " + lines[1];
  std::string name = Caller(node);
  name.resize(kNameWidth, ' ');
  if (lines[3] != "Caller " + name + "|") return "not this node's caller: " + lines[3];
  if (lines[4].size() != format[4].size() || lines[4].substr(0, 6) != "Today ") {
    return "bad clock line: " + lines[4];
  }
  return "";
}

struct NodeReport {
  std::vector<long long> totals = std::vector<long long>(10, 0);
  int slowShared = 0;  // normal runs with /S that took longer than a lock wait
  int slowMarks = 0;   // /MARK runs (which never lock) that took as long
  std::vector<std::string> problems;
};

ProcessResult RunOnNode(const Bbs& bbs, int node, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {bbs.programDir() + "/" + Executable(node)};
  argv.insert(argv.end(), args.begin(), args.end());
  ProcessOptions options;
  options.currentDir = bbs.nodeDir(node);
  options.timeout = kRunTimeout;
  return RunProcess(argv, options);
}

std::string RunProblem(const ProcessResult& result, const std::string& what) {
  if (result.timedOut) return what + " did not end within its time";
  if (result.exitCode != 0 || !result.err.empty() || !result.out.empty()) {
    return what + " failed: " + result.err;
  }
  return "";
}

void DriveNode(const Bbs& bbs, int node, long long usesInAll, NodeReport& report) {
  const std::string display = bbs.nodeDir(node) + "/OUT.BBS";
  const std::string outputArg = "/O" + DosPath(display);
  for (int round = 0; round < kRounds; ++round) {
    const std::string where = "node " + std::to_string(node) + " round " + std::to_string(round);
    const ProcessResult mark = RunOnNode(bbs, node, {"/MARK"});
    if (mark.elapsed > kLockWaitSign) ++report.slowMarks;
    const DoorSession session = SessionOf(node, round);
    AppendFile(bbs.logPath(node), DoorSessionLog(session));
    const ProcessResult out = RunOnNode(bbs, node, {outputArg, "/S"});
    if (out.elapsed > kLockWaitSign) ++report.slowShared;

    for (const std::string& problem :
         {RunProblem(mark, where + " /MARK"), RunProblem(out, where + " /O")}) {
      if (!problem.empty()) report.problems.push_back(problem);
    }
    const std::vector<long long> added = TotalsOf(session, IsLocal(node));
    for (int i = 0; i < 10; ++i) report.totals[i] += added[i];
    const std::string problem = DisplayProblem(ReadFile(display), node, round + 1, usesInAll);
    if (!problem.empty()) report.problems.push_back(where + " display: " + problem);
  }
}

}  // namespace

TEST(SoakTest, ManyNodesAtOnceCountExactlyAndNeverHang) {
  Bbs bbs;
  for (int number = 1; number <= kFormats; ++number) bbs.writeFormat(number, FormatText(number));
  for (int node = 1; node <= kNodes; ++node) bbs.addNode(node, Caller(node), IsLocal(node));
  ASSERT_EQ(bbs.run(1, {}).exitCode, 0);  // the history exists before the nodes start

  std::vector<NodeReport> reports(kNodes + 1);
  std::vector<std::thread> nodes;
  const auto started = std::chrono::steady_clock::now();
  for (int node = 1; node <= kNodes; ++node) {
    nodes.emplace_back([&, node] { DriveNode(bbs, node, kNodes * kRounds, reports[node]); });
  }
  for (std::thread& t : nodes) t.join();
  const auto seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  std::vector<long long> expected(10, 0);
  int slowShared = 0, slowMarks = 0;
  for (int node = 1; node <= kNodes; ++node) {
    for (const std::string& problem : reports[node].problems) ADD_FAILURE() << problem;
    for (int i = 0; i < 10; ++i) expected[i] += reports[node].totals[i];
    slowShared += reports[node].slowShared;
    slowMarks += reports[node].slowMarks;
  }
  const std::string history = ReadFile(bbs.historyPath());
  ASSERT_EQ(history.size(), 74u);
  const std::vector<int> stored = StoredTotals(history);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(stored[i], expected[i]) << "total " << i + 1;

  std::cout << "soak: " << kNodes << " nodes x " << kRounds << " rounds, " << 2 * kNodes * kRounds
            << " runs in " << seconds << " s; " << slowShared
            << " shared runs waited for the lock (over " << kLockWaitSign.count()
            << " ms), against " << slowMarks << " as slow /MARK runs, which never lock\n";
}
