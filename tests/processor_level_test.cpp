// End to end: the three programs and VSCHECK on emulated processors at each side of the two
// level boundaries (qemu-x86_64 -cpu). A program below its level gives the fatal report naming
// the one to run, with return code 0, never an illegal instruction; VSCHECK names the highest.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/bbs_fixture.h"
#include "tests/tmux_pane.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

const char kQemu[] = "/usr/bin/qemu-x86_64";

// What qemu itself writes about processor features its emulation lacks ("warning: TCG doesn't
// support requested feature") is taken out; the rest is the program's.
std::string withoutQemuWarnings(const std::string& text) {
  std::string kept;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string line = text.substr(start, end - start);
    if (line.rfind("qemu-x86_64: warning:", 0) != 0) kept += line;
    start = end;
  }
  return kept;
}

ProcessResult runOn(const std::string& cpu, const std::vector<std::string>& programAndArgs,
                    const std::string& dir) {
  std::vector<std::string> argv = {kQemu, "-cpu", cpu};
  argv.insert(argv.end(), programAndArgs.begin(), programAndArgs.end());
  ProcessOptions options;
  options.currentDir = dir;
  ProcessResult result = RunProcess(argv, options);
  result.err = withoutQemuWarnings(result.err);
  return result;
}

// The fatal report as the program writes it to standard error when it is not on a terminal.
std::string fatalReport(const std::string& line) {
  const std::string centred = std::string((80 - line.size()) / 2, ' ') + line;
  return "                    Vardel Statistic Output Screen Generator\n"
         "     Version 1.0 - made by its own developers as a free tool for BBS sysops\n"
         "      For setup and help, read the README file that comes with the program\n" +
         centred + "\n";
}

// One processor model of qemu for each side of each boundary: the level it stands for.
struct Model {
  const char* cpu;
  int level;
};
// Penryn has SSSE3 and SSE4.1 but not SSE4.2 or POPCNT; Nehalem has them. SandyBridge has AVX
// but not AVX2; Haswell has AVX2, BMI1/2, FMA, F16C, LZCNT and MOVBE.
const Model kModels[] = {
    {"qemu64", 1}, {"Penryn", 1}, {"Nehalem", 2}, {"SandyBridge", 2}, {"Haswell", 3}};

// The levels are an x86-64 matter: programs built for another processor are alike.
#if defined(__x86_64__)
constexpr bool kX86Build = true;
#else
constexpr bool kX86Build = false;
#endif

bool canEmulate() { return kX86Build && access(kQemu, X_OK) == 0 && !SanitizedBuild(); }

}  // namespace

TEST(ProcessorLevel, BelowItsLevelAProgramNamesTheOneToRunAndEndsWithZero) {
  if (!canEmulate())
    GTEST_SKIP() << "needs an x86-64 build, qemu-x86_64 (qemu-user), and no sanitizer";
  const char* const programs[] = {"VS88", "VS286", "VS386"};
  const char* const needs[] = {"", "an x86-64-v2 processor (SSE4.2, POPCNT)",
                               "an x86-64-v3 processor (AVX2)"};
  for (const Model& model : kModels) {
    for (int level = 1; level <= 3; ++level) {
      const std::string program = programs[level - 1];
      SCOPED_TRACE(program + " on " + model.cpu);
      Bbs bbs;
      bbs.addNode(1);
      const ProcessResult result =
          runOn(model.cpu, {bbs.programDir() + "/" + program, "/MARK"}, bbs.nodeDir(1));
      EXPECT_EQ(result.exitCode, 0);
      EXPECT_EQ(result.out, "");
      if (model.level >= level) {
        EXPECT_EQ(result.err, "");
        EXPECT_TRUE(PathExists(bbs.markerPath(1)));
      } else {
        EXPECT_EQ(result.err, fatalReport(program + " needs " + needs[level - 1] + ": run " +
                                          programs[model.level - 1] + " on this one"));
        EXPECT_FALSE(PathExists(bbs.markerPath(1)));
      }
    }
  }
}

TEST(ProcessorLevel, VS386CountsAVisitOnTheLowestProcessorOfItsLevel) {
  if (!canEmulate())
    GTEST_SKIP() << "needs an x86-64 build, qemu-x86_64 (qemu-user), and no sanitizer";
  Bbs bbs;
  bbs.addNode(1);
  bbs.writeFormat(1, "@VSPCDN@\r\n");
  const std::string exe = bbs.programDir() + "/VS386";
  ASSERT_EQ(runOn("Haswell", {exe, "/MARK"}, bbs.nodeDir(1)).err, "");
  bbs.appendLog(1, DoorSessionLog({.downloads = 4}));
  const ProcessResult result =
      runOn("Haswell", {exe, "/O" + DosPath(bbs.nodeDir(1) + "/OUT.BBS")}, bbs.nodeDir(1));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(ReadFile(bbs.nodeDir(1) + "/OUT.BBS"), "4       \r\n");
}

TEST(ProcessorLevel, VscheckNamesTheHighestProgramThisProcessorRuns) {
  if (!canEmulate())
    GTEST_SKIP() << "needs an x86-64 build, qemu-x86_64 (qemu-user), and no sanitizer";
  const char* const said[] = {
      "note: this processor runs VS88 only (VS286 needs SSE4.2 and POPCNT, VS386 AVX2): let the "
      "BBS run VS88\n",
      "note: this processor runs VS286 and VS88, not VS386 (it has no AVX2): let the BBS run "
      "VS286\n",
      "ok: this processor runs VS386 (x86-64-v3), the fastest of the three\n"};
  ScopedTempDir dir;
  fs::copy_file(BuiltExecutable("VSCHECK"), dir.file("VSCHECK"));
  for (const Model& model : kModels) {
    SCOPED_TRACE(model.cpu);
    const ProcessResult result = runOn(model.cpu, {dir.file("VSCHECK")}, dir.path());
    EXPECT_NE(result.out.find(said[model.level - 1]), std::string::npos) << result.out;
    for (int other = 0; other < 3; ++other) {
      if (other != model.level - 1) {
        EXPECT_EQ(result.out.find(said[other]), std::string::npos);
      }
    }
  }
}

// On a terminal the report is drawn as the program draws its own: the same screen, colours and
// cursor as the fatal report of a run (here VS88's without DOOR.SYS), but for the line's text.
TEST(ProcessorLevel, OnATerminalTheReportIsDrawnAsTheProgramDrawsItsOwn) {
  if (!canEmulate())
    GTEST_SKIP() << "needs an x86-64 build, qemu-x86_64 (qemu-user), and no sanitizer";
  if (TmuxPath().empty()) GTEST_SKIP() << "tmux is not installed";
  ScopedTempDir dir;
  fs::copy_file(BuiltExecutable("VS88"), dir.file("VS88"));
  fs::copy_file(BuiltExecutable("VS386"), dir.file("VS386"));
  const std::string own = "DOOR.SYS does not exist.";
  const std::string guard = "VS386 needs an x86-64-v3 processor (AVX2): run VS286 on this one";
  for (const auto& [columns, rows] : {std::pair{80, 25}, std::pair{100, 30}}) {
    SCOPED_TRACE(std::to_string(columns) + " by " + std::to_string(rows));
    TmuxPane ownPane(TmuxPath());
    ASSERT_TRUE(ownPane.Run(dir.path(), "./VS88 /MARK", columns, rows));
    TmuxPane guardPane(TmuxPath());
    ASSERT_TRUE(guardPane.Run(
        dir.path(), std::string(kQemu) + " -cpu Nehalem ./VS386 /MARK 2>/dev/null", columns, rows));
    std::string expected = ownPane.Capture({"-e"});
    const std::size_t at = expected.find(own);
    ASSERT_NE(at, std::string::npos) << expected;
    const std::size_t ownStart = at - (80 - own.size()) / 2;
    const std::size_t guardStart = (80 - guard.size()) / 2;
    // The report's 80 columns, but for the blanks at the end of a row, which the capture leaves
    // out.
    std::size_t end = at + own.size();
    while (end < ownStart + 80 && end < expected.size() && expected[end] == ' ') ++end;
    std::string line = std::string(guardStart, ' ') + guard;
    if (end - ownStart > line.size()) line.resize(end - ownStart, ' ');
    expected.replace(ownStart, end - ownStart, line);
    EXPECT_EQ(guardPane.Capture({"-e"}), expected);
    EXPECT_EQ(guardPane.Cursor(), ownPane.Cursor());
  }
}
