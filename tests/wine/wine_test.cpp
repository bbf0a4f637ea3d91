// The Windows programs under Wine, beside the end-to-end cases they share with the POSIX ones:
// what a sysop on Windows meets first (a first start, the usage screen and the fatal report in
// a batch log, Windows paths as written, the program directory wherever the node runs it
// from), and share mode with eight Wine processes at once on one program directory.

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <thread>

#include "tests/bbs_fixture.h"
#include "tests/tmux_pane.h"

using namespace testing_support;

namespace {

const char kFormat[] = "Used @VSUSED@ times\r\nDown @VSPCDN@ Up @VSPCUP@\r\n";

std::string outputArg(const Bbs& bbs, int node) {
  return "/O" + DosPath(bbs.nodeDir(node) + "\\OUT.BBS");
}

// Every line of a redirected text ends in CR LF, as Windows text does; there is at least one.
void expectWindowsText(const std::string& text) {
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
    ASSERT_GT(at, 0u);
    EXPECT_EQ(text[at - 1], '\r') << "a bare LF at " << at;
  }
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << "a control sequence in a batch log";
}

// Wine's Linux-side loader can fail an assertion of the C library's exit code after the
// Windows program has ended (exit status 127): Wine's fault, not the program's, whose work
// is done by then. The totals still have to count every visit.
bool WineLoaderCrashed(const ProcessResult& run) {
  return run.exitCode == 127 && run.out.empty() &&
         run.err.find("Inconsistency detected by ld.so") != std::string::npos;
}

}  // namespace

TEST(WindowsPrograms, AFirstDayOfASysopInABatchLog) {
  Bbs bbs;
  bbs.addNode(1, "Mary Sysop");
  bbs.writeFormat(1, kFormat);
  bbs.writeFormat(2, "second @VSUSED@\r\n");

  // The first start: the usage screen on standard output, the history created empty.
  const ProcessResult usage = bbs.run(1, {});
  EXPECT_EQ(usage.exitCode, 0);
  EXPECT_EQ(usage.err, "");
  expectWindowsText(usage.out);
  EXPECT_NE(usage.out.find("Syntax:  VS88"), std::string::npos);
  EXPECT_EQ(ReadFile(bbs.historyPath()), std::string(74, '\0'));

  // A normal run before any /MARK: the fatal report on standard error, a few lines.
  const ProcessResult early = bbs.run(1, {outputArg(bbs, 1)});
  EXPECT_EQ(early.exitCode, 0);
  EXPECT_EQ(early.out, "");
  expectWindowsText(early.err);
  EXPECT_NE(early.err.find("You must first run VS88 /MARK"), std::string::npos);

  // /MARK, a visit, the display file; then /F2 forces the second format.
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{}, std::vector<std::string>{"/F2"}}) {
    ASSERT_EQ(bbs.run(1, {"/MARK"}).err, "");
    bbs.appendLog(1, DoorSessionLog({.downloads = 2, .uploads = 1}));
    std::vector<std::string> args = {outputArg(bbs, 1), "/S"};
    args.insert(args.end(), extra.begin(), extra.end());
    const ProcessResult out = bbs.run(1, args);
    EXPECT_EQ(out.exitCode, 0);
    EXPECT_EQ(out.out + out.err, "");
  }
  EXPECT_EQ(ReadFile(bbs.nodeDir(1) + "/OUT.BBS"), "second 2       \r\n");
  EXPECT_EQ(StoredTotals(ReadFile(bbs.historyPath())),
            (std::vector<int>{0, 2, 0, 0, 4, 2, 0, 0, 0, 0}));

  // /RESET zeroes the totals.
  const ProcessResult reset = bbs.run(1, {"/RESET"});
  EXPECT_EQ(reset.out + reset.err, "");
  EXPECT_EQ(StoredTotals(ReadFile(bbs.historyPath())), std::vector<int>(10, 0));

  // A display file in a directory that is not there: the report names the path as written.
  ASSERT_EQ(bbs.run(1, {"/MARK"}).err, "");
  // (The command line is upper-cased.)
  std::string missing = DosPath(bbs.nodeDir(1)) + "\\NODIR\\OUT.BBS";
  const ProcessResult failed = bbs.run(1, {"/O" + missing});
  for (char& c : missing) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  expectWindowsText(failed.err);
  EXPECT_NE(failed.err.find("Error Creating [" + missing + "]Path not found"), std::string::npos)
      << failed.err;
}

// Windows paths as a Windows BBS writes them: drive letters, "\" and "/", any case, the null
// device, a log directory relative to the node's directory; and the program directory found
// from the program file, whatever the current directory.
TEST(WindowsPrograms, PathsAsAWindowsBbsWritesThem) {
  struct Case {
    const char* label;
    std::string logLine;  // line 34 of DOOR.SYS; empty: the fixture's
    std::string output;   // the /O path; empty: NUL
  };
  const std::vector<Case> cases = {
      {"drive and backslashes", "", "OUT.BBS"},
      {"forward slashes in line 34", "FORWARD", "OUT.BBS"},
      {"lower case in line 34", "LOWER", "OUT.BBS"},
      {"relative line 34", "log\\", "OUT.BBS"},
      {"the null device", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Bbs bbs;
    bbs.addNode(1);
    bbs.writeFormat(1, kFormat);
    std::string line = c.logLine;
    if (line == "FORWARD") {
      line = DosPath(bbs.nodeDir(1) + "/log/");
      for (char& ch : line) ch = ch == '\\' ? '/' : ch;
    } else if (line == "LOWER") {
      line = DosPath(bbs.nodeDir(1) + "/LOG/");
      for (char& ch : line) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
    if (!line.empty()) {
      WriteFile(bbs.nodeDir(1) + "/DOOR.SYS", DoorSysText("COM2:", "1", "John Q Caller", line));
    }
    ASSERT_EQ(bbs.run(1, {"/MARK"}).err, "");
    bbs.appendLog(1, DoorSessionLog({.downloads = 3}));
    const std::string output =
        c.output.empty() ? std::string("NUL") : DosPath(bbs.nodeDir(1)) + "\\" + c.output;
    const ProcessResult out = bbs.run(1, {"/O" + output});
    EXPECT_EQ(out.out + out.err, "");
    EXPECT_EQ(StoredTotals(ReadFile(bbs.historyPath()))[4], 3);
    if (!c.output.empty()) {
      EXPECT_EQ(ReadFile(bbs.nodeDir(1) + "/" + c.output),
                "Used 1        times\r\nDown 3        Up 0       \r\n");
    }
  }
}

// Eight nodes at once, each a Wine process per run, 25 visits each with /S on one program
// directory: every visit counted, no run failed. The time per visit is printed, not judged.
TEST(WindowsPrograms, EightNodesOfTwentyFiveVisitsLoseNoCounts) {
  constexpr int kNodes = 8;
  constexpr int kVisits = 25;
  Bbs bbs;
  bbs.writeFormat(1, kFormat);
  for (int node = 1; node <= kNodes; ++node) bbs.addNode(node, "Caller " + std::to_string(node));
  ASSERT_EQ(bbs.run(1, {}).exitCode, 0);  // the history exists before the nodes start

  std::atomic<int> failures{0};
  std::atomic<int> loaderCrashes{0};
  std::atomic<long long> busy{0};
  const auto started = std::chrono::steady_clock::now();
  std::vector<std::thread> nodes;
  for (int node = 1; node <= kNodes; ++node) {
    nodes.emplace_back([&, node] {
      for (int visit = 0; visit < kVisits; ++visit) {
        const ProcessResult mark = bbs.run(node, {"/MARK"});
        bbs.appendLog(node, DoorSessionLog({.downloads = 1, .uploads = node}));
        const ProcessResult out = bbs.run(node, {outputArg(bbs, node), "/S"});
        busy += (mark.elapsed + out.elapsed).count();
        if (WineLoaderCrashed(mark) || WineLoaderCrashed(out)) {
          ++loaderCrashes;
        } else if (mark.exitCode != 0 || !mark.err.empty() || out.exitCode != 0 ||
                   !out.err.empty()) {
          ++failures;
          std::cerr << "node " << node << " visit " << visit << ": /MARK " << mark.exitCode << " "
                    << mark.out << mark.err << "; /O " << out.exitCode << " " << out.out << out.err
                    << "\n";
        }
      }
    });
  }
  for (std::thread& t : nodes) t.join();
  const auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  EXPECT_EQ(failures.load(), 0);

  const std::vector<int> totals = StoredTotals(ReadFile(bbs.historyPath()));
  ASSERT_EQ(totals.size(), 10u);
  int uploads = 0;
  for (int node = 1; node <= kNodes; ++node) uploads += node * kVisits;
  EXPECT_EQ(totals[1], kNodes * kVisits) << "visits counted";
  EXPECT_EQ(totals[4], kNodes * kVisits);
  EXPECT_EQ(totals[5], uploads);
  std::cout << "visits counted: " << totals[1] << " of " << kNodes * kVisits << "; "
            << busy.load() / (kNodes * kVisits) << " ms per visit (/MARK and /O /S) in one node, "
            << wall.count() << " ms for all; Wine's loader crashed at the exit of "
            << loaderCrashes.load() << " runs\n";
}

// On the console (Wine's, in a terminal that a private tmux server stands in for) the usage
// screen and the fatal report are drawn into the console's cells, colours and all, and the
// cursor is left where the program placed it; nothing goes to a redirected stream.
TEST(WindowsPrograms, UsageAndFatalReportOnTheConsole) {
  const std::string tmux = TmuxPath();
  if (tmux.empty()) GTEST_SKIP() << "tmux is not installed: console checks skipped";
  Bbs bbs;
  bbs.addNode(1);
  const std::string program = bbs.programDir() + "/" + ExecutableName("VS88");
  std::string command;
  for (const std::string& word : ProgramCommand(program)) command += "'" + word + "' ";
  struct Case {
    const char* label;
    std::string arguments;
    std::vector<std::string> shown;  // lines the pane must hold
  };
  const std::vector<Case> cases = {
      {"fatal report",
       "'/OZ:\\X.BBS'",
       {"Vardel Statistic Output Screen Generator", "You must first run VS88 /MARK"}},
      {"usage screen",
       "",
       {"Vardel Statistic Output Screen Generator", "Syntax:  VS88  {/command} {/switch}",
        "/S       - To enable file share mode"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TmuxPane pane(tmux);
    std::filesystem::remove(bbs.nodeDir(1) + "/ran");  // the pane's mark of a finished run
    ASSERT_TRUE(pane.Run(bbs.nodeDir(1), command + c.arguments, 80, 25));
    const std::string shown = pane.Capture();
    for (const std::string& line : c.shown) {
      EXPECT_NE(shown.find(line), std::string::npos) << line << " not in:\n" << shown;
    }
    // The banner in the PC's black on light grey.
    EXPECT_NE(pane.Capture({"-e"}).find("\x1b[30m\x1b[47m"), std::string::npos);
  }
}
