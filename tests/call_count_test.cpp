// The fixed cost of a visit in system calls. Every call of a run is a round trip to the file
// server where the program and node directories are shared, so each run kind has a bound on
// the calls it makes after its own start (from the program's look-up of its own path on; the
// loader's and the C library's start-up before it are not the program's), and a DOOR.SYS or a
// template of many lines costs no more calls than a short one. The counts are read from the
// call table that strace keeps of the real executable's run, never from its time.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/bbs_fixture.h"

using namespace testing_support;

namespace {

constexpr int kNode = 1;
const char kStrace[] = "/usr/bin/strace";

// The calls of one traced run, by name, from its look-up of its own path on.
struct CallCounts {
  std::map<std::string, int> byName;
  int total = 0;
  int of(const std::string& name) const {
    const auto found = byName.find(name);
    return found == byName.end() ? 0 : found->second;
  }
  std::string summary() const {
    std::ostringstream text;
    text << total << " calls:";
    for (const auto& [name, count] : byName) text << " " << name << " " << count;
    return text.str();
  }
};

CallCounts CountCalls(const std::string& tracePath) {
  CallCounts counts;
  std::ifstream trace(tracePath);
  const std::regex call(R"(^(?:\d+ +)?([a-z_0-9]+)\()");
  bool started = false;
  std::string line;
  while (std::getline(trace, line)) {
    std::smatch match;
    if (!std::regex_search(line, match, call)) continue;
    if (!started) started = line.find("readlink(\"/proc/self/exe\"") != std::string::npos;
    if (!started) continue;
    ++counts.byName[match[1]];
    ++counts.total;
  }
  return counts;
}

class CallCountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (SanitizedBuild()) GTEST_SKIP() << "the sanitizers' own calls are not the program's";
    if (!std::filesystem::exists(kStrace)) GTEST_SKIP() << "strace is not installed";
#ifdef VS_TESTS_EMULATED
    GTEST_SKIP() << "under an emulator strace counts the emulator's calls, not the program's";
#endif
    bbs_.addNode(kNode, "Count Caller");
    for (int number = 1; number <= 3; ++number) {
      std::filesystem::copy_file(SourceFile("examples/VSFORMAT.00" + std::to_string(number)),
                                 bbs_.programDir() + "/VSFORMAT.00" + std::to_string(number));
    }
    ASSERT_EQ(bbs_.run(kNode, {"/RESET"}).exitCode, 0);
  }

  // Runs the program directory's exe with args in the node directory under strace.
  CallCounts Traced(const std::vector<std::string>& args, const std::string& exe = "VS88") {
    const std::string trace = bbs_.nodeDir(kNode) + "/trace." + std::to_string(++runs_);
    std::vector<std::string> argv = {kStrace, "-f",  "-qq",
                                     "-o",    trace, bbs_.programDir() + "/" + exe};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessOptions options;
    options.currentDir = bbs_.nodeDir(kNode);
    const ProcessResult result = RunProcess(argv, options);
    EXPECT_EQ(result.exitCode, exe == "VSCHECK" ? result.exitCode : 0) << result.err;
    const CallCounts counts = CountCalls(trace);
    // A run that was not traced, or whose trace was not understood, counts nothing at all.
    EXPECT_GT(counts.of("exit_group"), 0) << "no trace of " << exe << " read from " << trace;
    std::filesystem::remove(trace);
    return counts;
  }

  // A /MARK, a door session in the log and the normal run with args, traced.
  CallCounts Visit(const std::vector<std::string>& args) {
    EXPECT_EQ(bbs_.run(kNode, {"/MARK"}).exitCode, 0);
    bbs_.appendLog(kNode, DoorSessionLog({.downloads = 3,
                                          .uploads = 1,
                                          .messagesIn = 40,
                                          .personal = 2,
                                          .messagesLeft = 2,
                                          .linesPerMessage = 6}));
    return Traced(args);
  }

  void WriteDoorSys(int extraLines) {
    std::string text = DoorSysText("COM2:", "1", "Count Caller", bbs_.nodeDir(kNode) + "/log/");
    for (int i = 0; i < extraLines; ++i)
      text += "a line past the ones read, " + std::to_string(i) + "\r\n";
    WriteFile(bbs_.nodeDir(kNode) + "/DOOR.SYS", text);
  }

  Bbs bbs_;
  int runs_ = 0;
};

TEST_F(CallCountTest, EachRunKindStaysWithinItsBound) {
  struct Case {
    const char* label;
    std::vector<std::string> args;  // a normal run's; empty for the others
    int bound;
  };
  const CallCounts mark = Traced({"/MARK"});
  EXPECT_LE(mark.total, 30) << "/MARK: " << mark.summary();

  const std::vector<Case> visits = {
      {"the first visit, creating the display file", {"/OOUT.BBS"}, 60},
      {"a visit", {"/OOUT.BBS"}, 60},
      // Share mode's lock within the same bound: VS.LCK made and its token written, the token
      // read again before the write and before the release, the byte range taken and given back.
      {"a visit with /S", {"/OOUT.BBS", "/S"}, 60},
  };
  for (const Case& c : visits) {
    const CallCounts counts = Visit(c.args);
    EXPECT_LE(counts.total, c.bound) << c.label << ": " << counts.summary();
  }

  // The names a history being created may be left under are removed as a listing shows them.
  const CallCounts reset = Traced({"/RESET"});
  EXPECT_LE(reset.total, 30) << "/RESET: " << reset.summary();

  std::filesystem::copy_file(std::string(VS_BIN_DIR) + "/VSCHECK", bbs_.programDir() + "/VSCHECK");
  const CallCounts check = Traced({}, "VSCHECK");
  EXPECT_LE(check.total, 300) << "VSCHECK: " << check.summary();
  // A listing of the program directory, not a look-up for each of a thousand names.
  EXPECT_LE(check.of("newfstatat") + check.of("stat") + check.of("lstat"), 60) << check.summary();
}

// DOOR.SYS and the template are read whole and their lines served from memory: many lines
// cost what a few cost, and the display file goes out in a write or two.
TEST_F(CallCountTest, ManyLinesCostNoMoreCallsThanFew) {
  (void)Visit({"/OOUT.BBS"});  // the display file exists from here on
  std::string shortTemplate, longTemplate;
  for (int i = 0; i < 3; ++i)
    shortTemplate += "Downloads @VSPCDN@ line " + std::to_string(i) + "\r\n";
  for (int i = 0; i < 60; ++i)
    longTemplate += "Downloads @VSPCDN@ line " + std::to_string(i) + "\r\n";
  struct Case {
    const char* label;
    int extraDoorLines;
    const std::string* format;
  };
  const std::vector<Case> cases = {
      {"34-line DOOR.SYS, 3-line template", 0, &shortTemplate},
      {"52-line DOOR.SYS, 60-line template", 18, &longTemplate},
  };
  std::vector<CallCounts> counts;
  for (const Case& c : cases) {
    WriteDoorSys(c.extraDoorLines);
    bbs_.writeFormat(7, *c.format);
    counts.push_back(Visit({"/OOUT.BBS", "/F007"}));
    EXPECT_LE(counts.back().total, 60) << c.label << ": " << counts.back().summary();
  }
  EXPECT_EQ(counts[0].byName, counts[1].byName)
      << cases[0].label << ": " << counts[0].summary() << "\n"
      << cases[1].label << ": " << counts[1].summary();
}

}  // namespace
