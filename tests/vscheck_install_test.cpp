// End to end: VSCHECK checks an installation and a node's DOOR.SYS. Each broken setup of the
// table is found by exactly one problem line; a sound one by none, with return code 0. The
// checks that depend on who runs VSCHECK run it as another user (nobody).

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "accounting/history.h"
#include "tests/test_support.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// A program directory with VSCHECK, formats 001 to 003 and a whole history, and node 1 in
// n1/ with its DOOR.SYS and activity log in logs/.
struct Installation {
  ScopedTempDir root;
  std::string dir() const { return root.path(); }
  std::string file(const std::string& name) const { return root.file(name); }
  std::string logDir() const { return root.path() + "/logs/"; }

  Installation() {
    fs::copy_file(BuiltExecutable("VSCHECK"), file("VSCHECK"));
    for (const char* name : {"VSFORMAT.001", "VSFORMAT.002", "VSFORMAT.003"}) {
      fs::copy_file(SourceFile(std::string("examples/") + name), file(name));
    }
    HistoryRecord record;
    record.totals.remoteUses = 5;
    record.formatNumber = 2;
    const HistoryBytes bytes = encodeHistory(record);
    WriteFile(file("VS.HST"), std::string(bytes.begin(), bytes.end()));
    MakeDir(file("n1"));
    MakeDir(file("logs"));
    WriteFile(file("n1/DOOR.SYS"), DoorSysText("COM1:", "1", "Jane Doe", logDir()));
    WriteFile(file("logs/ACTIVITY.001"), "08:00:00 Node ready\r\n");
  }
};

std::vector<std::string> ProblemLines(const std::string& out) {
  std::vector<std::string> problems;
  std::size_t start = 0;
  while (start < out.size()) {
    std::size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(start, end - start);
    if (line.find("PROBLEM: ") != std::string::npos || line.find(" Fix: ") != std::string::npos) {
      problems.push_back(line);
    }
    start = end + 1;
  }
  return problems;
}

ProcessResult Check(const Installation& bbs, std::vector<std::string> args,
                    std::vector<std::string> prefix = {}) {
  args.insert(args.begin(), bbs.file("VSCHECK"));
  prefix.insert(prefix.end(), args.begin(), args.end());
  ProcessOptions options;
  options.currentDir = bbs.dir();
  return RunProcess(prefix, options);
}

void ExpectOneProblem(const ProcessResult& result, const std::string& cause) {
  EXPECT_EQ(result.exitCode, 1) << result.out;
  const std::vector<std::string> problems = ProblemLines(result.out);
  ASSERT_EQ(problems.size(), 1u) << result.out;
  EXPECT_NE(problems[0].find(cause), std::string::npos) << problems[0];
  EXPECT_NE(problems[0].find("Fix: "), std::string::npos) << problems[0];
}

}  // namespace

TEST(VscheckInstallation, ASoundSetupHasNoProblem) {
  Installation bbs;
  for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                               {"--node", bbs.file("n1")},
                                               {"--node", bbs.file("n1/DOOR.SYS")}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const ProcessResult result = Check(bbs, args);
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_EQ(ProblemLines(result.out), std::vector<std::string>{}) << result.out;
  }
  const ProcessResult node = Check(bbs, {"--node", bbs.file("n1")});
  for (const std::string& said :
       {std::string("line 1 \"COM1:\": a remote call"), std::string("line 4 \"1\": node 001"),
        std::string("the caller is \"Jane Doe\""),
        "the activity log is " + bbs.logDir() + "ACTIVITY.001",
        "the marker is " + bbs.dir() + "/VSMARKER.001, not there now"}) {
    EXPECT_NE(node.out.find(said), std::string::npos) << said << "\n" << node.out;
  }
}

TEST(VscheckInstallation, EachBrokenSetupIsFoundByOneProblemLine) {
  struct Case {
    const char* label;
    std::function<void(const Installation&)> breakIt;
    bool node;  // checked with --node n1
    std::string cause;
  };
  const auto door = [](const Installation& bbs, const std::string& text) {
    WriteFile(bbs.file("n1/DOOR.SYS"), text);
  };
  const std::vector<Case> cases = {
      {"history cut short",
       [](const Installation& bbs) {
         WriteFile(bbs.file("VS.HST"), ReadFile(bbs.file("VS.HST")).substr(0, 50));
       },
       false, "VS.HST is 50 bytes, shorter than its 74-byte record"},
      {"history read-only", [](const Installation& bbs) { MakeReadOnly(bbs.file("VS.HST")); },
       false, "may not write VS.HST"},
      {"a visit never ended",
       [](const Installation& bbs) {
         WriteFile(bbs.file("VSMARKER.002"), std::string("\x10\0\0\0\x10\x8c\0\0", 8));
       },
       false, "node 002 has a visit that never ended"},
      {"a lock left by a killed run",
       [](const Installation& bbs) {
         MakeDir(bbs.file("VS.LCK"));
         WriteFile(bbs.file("VS.LCK/OWNER"), "D00000001");
       },
       false, "VS.LCK, share mode's lock, is held"},
      {"a lock left by a killed breaker",
       [](const Installation& bbs) {
         MakeDir(bbs.file("VS.LCK"));
         MakeDir(bbs.file("VS.LCK/BREAK"));
       },
       false, "about 40: a breaker's BREAK is inside too"},
      {"a file named VS.LCK", [](const Installation& bbs) { WriteFile(bbs.file("VS.LCK"), ""); },
       false, "a file named VS.LCK"},
      {"a gap in the formats",
       [](const Installation& bbs) {
         fs::copy_file(bbs.file("VSFORMAT.001"), bbs.file("VSFORMAT.005"));
         fs::copy_file(bbs.file("VSFORMAT.001"), bbs.file("VSFORMAT.007"));
       },
       false, "VSFORMAT.005, VSFORMAT.007 come after the missing VSFORMAT.004"},
      {"a format 000",
       [](const Installation& bbs) {
         fs::copy_file(bbs.file("VSFORMAT.001"), bbs.file("VSFORMAT.000"));
       },
       false, "VSFORMAT.000: the rotation starts at 001"},
      {"the next format is missing",
       [](const Installation& bbs) {
         fs::remove(bbs.file("VSFORMAT.001"));
         fs::remove(bbs.file("VSFORMAT.002"));
         fs::remove(bbs.file("VSFORMAT.003"));
       },
       false, "which is missing"},
      {"no DOOR.SYS", [](const Installation& bbs) { fs::remove(bbs.file("n1/DOOR.SYS")); }, true,
       "there is no"},
      {"a 31-line DOOR.SYS",
       [door](const Installation& bbs) {
         const std::string text = DoorSysText("COM1:", "1", "Jane Doe", bbs.logDir());
         std::size_t end = 0;
         for (int i = 0; i < 31; ++i) end = text.find("\r\n", end) + 2;
         door(bbs, text.substr(0, end));
       },
       true, "has 31 lines, and a run reads line 34"},
      {"line 34 without its final separator",
       [door](const Installation& bbs) {
         door(bbs, DoorSysText("COM1:", "1", "Jane Doe", bbs.dir() + "/logs"));
         WriteFile(bbs.dir() + "/logsACTIVITY.001", "");
       },
       true, "does not end in \\"},
      {"no activity log",
       [](const Installation& bbs) { fs::remove(bbs.file("logs/ACTIVITY.001")); }, true,
       "ACTIVITY.001 does not exist: a /MARK made while it is missing counts nothing"},
      {"line 4 names another node than the one whose log the door writes",
       [](const Installation& bbs) {
         fs::rename(bbs.file("logs/ACTIVITY.001"), bbs.file("logs/ACTIVITY.002"));
       },
       true, "does not exist, but its directory holds the log of node 002: the door writes"},
      {"line 4 is no node number",
       [door](const Installation& bbs) {
         door(bbs, DoorSysText("COM1:", "x", "Jane Doe", bbs.logDir()));
         WriteFile(bbs.file("logs/ACTIVITY.00x"), "");
       },
       true, "line 4 is \"x\", not a node number"},
      {"a CR alone",
       [door](const Installation& bbs) {
         std::string text = DoorSysText("COM1:", "1", "Jane Doe", bbs.logDir());
         text.replace(text.find("\r\n"), 2, "\rX");
         door(bbs, text);
       },
       true, "a CR without LF after it ends line 1"},
      {"a log directory too long",
       [door](const Installation& bbs) {
         door(bbs, DoorSysText("COM1:", "1", "Jane Doe", "/tmp/" + std::string(50, 'd') + "/"));
       },
       true, "the activity log's name is 68 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Installation bbs;
    c.breakIt(bbs);
    ExpectOneProblem(Check(bbs, c.node ? std::vector<std::string>{"--node", bbs.file("n1")}
                                       : std::vector<std::string>{}),
                     c.cause);
  }
}

TEST(VscheckInstallation, AProgramDirectoryTooLongIsNamedNotTakenForMissingFormats) {
  Installation bbs;
  const std::string deep = bbs.file(std::string(60, 'p'));
  MakeDir(deep);
  for (const char* name : {"VSCHECK", "VSFORMAT.001", "VS.HST"}) {
    fs::copy_file(bbs.file(name), deep + "/" + name);
  }
  ProcessOptions options;
  const ProcessResult result = RunProcess({deep + "/VSCHECK"}, options);
  EXPECT_EQ(result.exitCode, 1);
  const std::vector<std::string> problems = ProblemLines(result.out);
  ASSERT_FALSE(problems.empty()) << result.out;
  EXPECT_NE(problems[0].find("the program directory's name is " + std::to_string(deep.size() + 1) +
                             " bytes long"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(result.out.find("missing"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("which no run can open"), std::string::npos) << result.out;
}

// As the BBS's user would: VSCHECK run as nobody on files that root owns.
TEST(VscheckInstallation, WhatTheUserWhoRunsItMayNotDo) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run VSCHECK as nobody on root's files";
  if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv (util-linux) is not installed";
  const std::vector<std::string> asNobody = {"/usr/bin/setpriv", "--reuid=nobody",
                                             "--regid=nogroup", "--clear-groups"};
  struct Case {
    const char* label;
    std::function<void(const Installation&)> setUp;
    bool node;
    std::string cause;
  };
  const std::vector<Case> cases = {
      {"the program directory is root's",
       [](const Installation& bbs) { chmod(bbs.file("VS.HST").c_str(), 0666); }, false,
       "this user (nobody) may not create files in"},
      {"VS.HST is root's",
       [](const Installation& bbs) {
         chmod(bbs.dir().c_str(), 0777);
         chmod(bbs.file("VS.HST").c_str(), 0644);
       },
       false, "this user may not write VS.HST (Access denied)"},
      {"a marker left by a /MARK as root",
       [](const Installation& bbs) {
         chmod(bbs.dir().c_str(), 0777);
         chmod(bbs.file("VS.HST").c_str(), 0666);
         WriteFile(bbs.file("VSMARKER.003"), std::string("\x10\0\0\0\x10\x8c\0\0", 8));
       },
       false, "VSMARKER.003 is not this user's to write: every visit of node 003 fails on it"},
      {"the node's marker left by a /MARK as root",
       [](const Installation& bbs) {
         WriteFile(bbs.file("VSMARKER.001"), std::string("\x10\0\0\0\x10\x8c\0\0", 8));
       },
       true, "VSMARKER.001 is not this user's to write: every visit of node 001 fails on it"},
      {"the activity log is root's alone",
       [](const Installation& bbs) { chmod(bbs.file("logs/ACTIVITY.001").c_str(), 0600); }, true,
       "may not read the activity log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Installation bbs;
    // mkdtemp's 0700 would keep nobody out of everything; 0755 lets it read, not write.
    chmod(bbs.dir().c_str(), 0755);
    c.setUp(bbs);
    const ProcessResult result = Check(
        bbs,
        c.node ? std::vector<std::string>{"--node", bbs.file("n1")} : std::vector<std::string>{},
        asNobody);
    if (!c.node) {
      EXPECT_NE(result.out.find("checked as user nobody"), std::string::npos) << result.out;
    }
    ExpectOneProblem(result, c.cause);
  }
}

// A run forms a relative log's short name in the node's directory; VSCHECK, looking from
// elsewhere, would need a longer one than the programs take, and says so instead of "missing".
TEST(VscheckInstallation, ARelativeLogTooFarToLookAtFromHereIsNoProblem) {
  Installation bbs;
  const std::string nodeDir = bbs.file(std::string(52 - bbs.dir().size(), 'n'));
  ASSERT_EQ(nodeDir.size(), 53u);
  MakeDir(nodeDir);
  WriteFile(nodeDir + "/DOOR.SYS", DoorSysText("COM1:", "1", "Jane Doe", ""));
  WriteFile(nodeDir + "/ACTIVITY.001", "");
  const ProcessResult result = Check(bbs, {"--node", nodeDir});
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_NE(result.out.find("not looked at from here (" + nodeDir + "/ACTIVITY.001 is too long"),
            std::string::npos)
      << result.out;
}

// Several nodes at once: each is checked, and two that give one node number share its marker.
TEST(VscheckInstallation, NodesCheckedAtOnceMustHaveNumbersOfTheirOwn) {
  Installation bbs;
  MakeDir(bbs.file("n2"));
  MakeDir(bbs.file("n3"));
  WriteFile(bbs.file("n2/DOOR.SYS"), DoorSysText("COM2:", "2", "Joe Doe", bbs.logDir()));
  WriteFile(bbs.file("logs/ACTIVITY.002"), "");
  WriteFile(bbs.file("n3/DOOR.SYS"), DoorSysText("COM3:", "001", "Ann Doe", bbs.logDir()));
  const ProcessResult apart = Check(bbs, {"--node", bbs.file("n1"), "--node", bbs.file("n2")});
  EXPECT_EQ(apart.exitCode, 0) << apart.out;
  EXPECT_NE(apart.out.find("line 4 \"1\": node 001"), std::string::npos) << apart.out;
  EXPECT_NE(apart.out.find("line 4 \"2\": node 002"), std::string::npos) << apart.out;
  ExpectOneProblem(
      Check(bbs, {"--node", bbs.file("n1"), "--node", bbs.file("n2"), "--node", bbs.file("n3")}),
      bbs.file("n1") + " and " + bbs.file("n3") + " are both node 001 (line 4)");
  const ProcessResult mixed = Check(bbs, {"--node", bbs.file("n1"), "3"});
  EXPECT_EQ(mixed.exitCode, 1);
  EXPECT_NE(mixed.err.find("Usage: VSCHECK"), std::string::npos) << mixed.err;
}

// Counts agree with their nouns: 1 use, 1 time.
TEST(VscheckInstallation, ANumberAndItsNounAgree) {
  Installation bbs;
  HistoryRecord record;
  record.totals.localUses = 1;
  const HistoryBytes bytes = encodeHistory(record);
  WriteFile(bbs.file("VS.HST"), std::string(bytes.begin(), bytes.end()));
  const ProcessResult installation = Check(bbs, {});
  EXPECT_NE(installation.out.find("bytes): 1 use counted,"), std::string::npos) << installation.out;
  std::string door = DoorSysText("COM1:", "1", "Jane Doe", bbs.logDir());
  door.replace(door.rfind("\r\n"), 2, "\n");
  WriteFile(bbs.file("n1/DOOR.SYS"), door);
  const ProcessResult node = Check(bbs, {"--node", bbs.file("n1")});
  EXPECT_NE(
      node.out.find("34 lines as read here; lines end in CR LF 33 times, in LF alone 1 time\n"),
      std::string::npos)
      << node.out;
}
