// Visits whose system calls fail: the real executable runs with the fault-injection library
// (tests/fault/fault_shim.c) preloaded, which fails one call on one of the program's files with
// a chosen errno. Each case checks that the report gives the file layer's text for the errno
// (never "Undefined error"), that VS.HST holds the record from before the visit or the one
// after it and nothing else, and that the next visit, without the fault, is counted.
//
// Cases that need a user other than root run the executable as nobody (setpriv).

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "support/text.h"
#include "tests/bbs_fixture.h"

using namespace testing_support;

namespace {

constexpr int kNode = 1;
const char kCaller[] = "Ann Caller";
const DoorSession kSession = {.downloads = 2, .uploads = 1, .messagesIn = 3};
// What kSession adds to the ten totals, the remote use included; the minutes are not compared.
const std::vector<int> kSessionTotals = {0, 1, 0, 0, 2, 1, 3, 0, 0, 0};

enum class Mode { Visit, Mark };
// Which record VS.HST holds after the failed run.
enum class History { Before, After };

struct FaultCase {
  std::string call;  // as the library names it
  std::string file;  // a part of the file's path
  int occurrence;    // which of the matching calls fails
  Mode mode;
  std::string report;  // the report before the error's text: {prog}, {log}, {node} expand
  History history;
};

// Every file a visit or a mark touches, at the calls whose failure the stages report.
std::vector<FaultCase> Cases() {
  return {
      {"open", "DOOR.SYS", 1, Mode::Visit, "[ DOOR.SYS ] ", History::Before},
      // DOOR.SYS is read in one piece: one read brings all its lines (a short read is its end).
      {"read", "DOOR.SYS", 1, Mode::Visit, "[ DOOR.SYS ] ", History::Before},
      {"read", "DOOR.SYS", 1, Mode::Mark, "[ DOOR.SYS ] ", History::Before},
      {"open", "VSMARKER", 1, Mode::Visit, "Error Opening [{prog}VSMARKER.001]", History::Before},
      {"read", "VSMARKER", 1, Mode::Visit, "Error reading [{prog}VSMARKER.001]", History::Before},
      {"open", "VSMARKER", 1, Mode::Mark, "Error Opening [{prog}VSMARKER.001]", History::Before},
      {"write", "VSMARKER", 1, Mode::Mark, "Error writing [{prog}VSMARKER.001]", History::Before},
      {"open", "ACTIVITY", 1, Mode::Visit, "Error opening [{log}ACTIVITY.001]", History::Before},
      {"read", "ACTIVITY", 1, Mode::Visit, "Error reading [{log}ACTIVITY.001]", History::Before},
      {"open", "VS.HST", 1, Mode::Visit, "Error Opening [{prog}VS.HST]", History::Before},
      {"read", "VS.HST", 1, Mode::Visit, "Error reading [{prog}VS.HST]", History::Before},
      {"open", "VS.HST", 2, Mode::Visit, "Error Opening [{prog}VS.HST]", History::Before},
      {"write", "VS.HST", 1, Mode::Visit, "Error writing [{prog}VS.HST]", History::Before},
      // The first close is the read's, the second the write's.
      {"close", "VS.HST", 1, Mode::Visit, "Error closing [{prog}VS.HST]", History::Before},
      {"close", "VS.HST", 2, Mode::Visit, "Error closing [{prog}VS.HST]", History::After},
      {"open", "VSFORMAT.001", 1, Mode::Visit, "Error opening [{prog}VSFORMAT.001]",
       History::After},
      {"open", "OUT.BBS", 1, Mode::Visit, "Error Creating [{node}\\OUT.BBS]", History::After},
      {"write", "OUT.BBS", 1, Mode::Visit, "Error writing [{node}\\OUT.BBS]", History::After},
      // The format is read whole in its first read; a display file's late write error shows
      // at its close (the open that follows its create takes the create's descriptor).
      {"read", "VSFORMAT.001", 1, Mode::Visit, "Error reading [{prog}VSFORMAT.001]",
       History::After},
      {"close", "OUT.BBS", 1, Mode::Visit, "Error writing [{node}\\OUT.BBS]", History::After},
  };
}

struct ErrnoText {
  std::string name;
  std::string text;
};

// gtest names a case by its errno.
void PrintTo(const ErrnoText& error, std::ostream* out) { *out << error.name; }

// The errno values every call can meet: a file server gone away, and a failing disk.
const std::vector<ErrnoText> kErrnos = {
    {"ESTALE", "Drive not ready"},       {"ENOTCONN", "Drive not ready"},
    {"ECONNRESET", "Drive not ready"},   {"ECONNABORTED", "Drive not ready"},
    {"ECONNREFUSED", "Drive not ready"}, {"EHOSTDOWN", "Drive not ready"},
    {"EHOSTUNREACH", "Drive not ready"}, {"ENETDOWN", "Drive not ready"},
    {"ENETUNREACH", "Drive not ready"},  {"ENETRESET", "Drive not ready"},
    {"ETIMEDOUT", "Drive not ready"},    {"ENOLINK", "Drive not ready"},
    {"ENOMEDIUM", "Drive not ready"},    {"EREMOTEIO", "Drive not ready"},
    {"EIO", "Device I/O error"},
};

bool ShimUsable() { return !SanitizedBuild(); }

class Scene {
 public:
  Scene() {
    bbs_.addNode(kNode, kCaller);
    bbs_.writeFormat(1, "Used @VSUSED@\r\n");
    // One counted visit, so that the history holds totals.
    visit();
  }
  Bbs& bbs() { return bbs_; }
  const Bbs& bbs() const { return bbs_; }
  std::string history() const { return ReadFile(bbs_.historyPath()); }
  std::string displayArg() const { return "/O" + UpperText(DosPath(displayPath())); }
  std::string displayPath() const { return bbs_.nodeDir(kNode) + "/OUT.BBS"; }

  // A mark, the session in the log, and the run that counts it.
  void visit() {
    ASSERT_EQ(bbs_.run(kNode, {"/MARK"}).err, "");
    bbs_.appendLog(kNode, DoorSessionLog(kSession));
    ASSERT_EQ(bbs_.run(kNode, {displayArg()}).err, "");
  }

  // Runs VS88 with the fault; faultLog receives what the library failed.
  ProcessResult runWithFault(const std::vector<std::string>& args, const std::string& rule,
                             const std::string& faultLog) const {
    ProcessOptions options;
    options.currentDir = bbs_.nodeDir(kNode);
    options.env["LD_PRELOAD"] = VS_FAULT_SHIM;
    options.env["VS_FAULT"] = rule;
    options.env["VS_FAULT_LOG"] = faultLog;
    std::vector<std::string> argv = {bbs_.programDir() + "/VS88"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess(argv, options);
  }

  std::string expand(std::string text) const {
    const std::vector<std::pair<std::string, std::string>> names = {
        {"{prog}", bbs_.programDir() + "/"},
        {"{log}", bbs_.nodeDir(kNode) + "/log/"},
        {"{node}", UpperText(DosPath(bbs_.nodeDir(kNode)))},
    };
    for (const auto& [placeholder, value] : names) {
      for (std::size_t at; (at = text.find(placeholder)) != std::string::npos;) {
        text.replace(at, placeholder.size(), value);
      }
    }
    return text;
  }

 private:
  Bbs bbs_;
};

// The report line: the last row of standard error, without the blanks that centre it.
std::string ReportLine(const std::string& err) {
  std::string text = err;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  const std::size_t start = text.rfind('\n');
  text = start == std::string::npos ? text : text.substr(start + 1);
  const std::size_t first = text.find_first_not_of(' ');
  return first == std::string::npos ? "" : text.substr(first);
}

// The totals of history plus kSession, the minutes left out.
std::vector<int> TotalsAfterSession(const std::string& history) {
  std::vector<int> totals = StoredTotals(history);
  for (std::size_t i = 0; i < totals.size(); ++i) totals[i] += kSessionTotals[i];
  totals[2] = 0;
  return totals;
}

std::vector<int> TotalsWithoutMinutes(const std::string& history) {
  std::vector<int> totals = StoredTotals(history);
  if (!totals.empty()) totals[2] = 0;
  return totals;
}

class FaultInjectionTest : public ::testing::TestWithParam<ErrnoText> {};

TEST_P(FaultInjectionTest, FailedCallReportsItsTextAndTheNextVisitCounts) {
  if (!ShimUsable()) GTEST_SKIP() << "sanitized executables cannot take a preloaded library";
  const ErrnoText& error = GetParam();
  for (const FaultCase& c : Cases()) {
    const std::string rule =
        c.call + ":" + error.name + ":" + c.file + ":" + std::to_string(c.occurrence);
    SCOPED_TRACE(rule + (c.mode == Mode::Mark ? " at the mark" : " in the visit"));
    Scene scene;
    if (c.mode == Mode::Visit) {
      ASSERT_EQ(scene.bbs().run(kNode, {"/MARK"}).err, "");
      scene.bbs().appendLog(kNode, DoorSessionLog(kSession));
    }
    const std::string before = scene.history();
    ASSERT_EQ(before.size(), 74u);
    const std::string faultLog = scene.bbs().nodeDir(kNode) + "/faults";
    const ProcessResult result =
        scene.runWithFault(c.mode == Mode::Mark ? std::vector<std::string>{"/MARK"}
                                                : std::vector<std::string>{scene.displayArg()},
                           rule, faultLog);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_FALSE(ReadFile(faultLog).empty()) << "the fault was never met";
    EXPECT_EQ(ReportLine(result.err), scene.expand(c.report) + error.text);

    // The history is one whole record: the one before the visit, or the one after it.
    const std::string after = scene.history();
    ASSERT_EQ(after.size(), 74u);
    if (c.history == History::Before || c.mode == Mode::Mark) {
      EXPECT_EQ(after, before);
    } else {
      EXPECT_EQ(TotalsWithoutMinutes(after), TotalsAfterSession(before));
    }
    EXPECT_EQ(scene.bbs().creationCopies(), std::vector<std::string>{});

    // The next visit, on a node that works again, is counted.
    scene.visit();
    EXPECT_EQ(TotalsWithoutMinutes(scene.history()), TotalsAfterSession(after));
  }
}

INSTANTIATE_TEST_SUITE_P(Errnos, FaultInjectionTest, ::testing::ValuesIn(kErrnos),
                         [](const ::testing::TestParamInfo<ErrnoText>& info) {
                           return info.param.name;
                         });

// Errors that only some calls meet: full disks and quotas, a read-only file system, too many
// open files, a device that is not there; and the history's creation at the first run.
TEST(FaultInjectionOtherErrorsTest, EachReportsItsText) {
  if (!ShimUsable()) GTEST_SKIP() << "sanitized executables cannot take a preloaded library";
  struct Case {
    std::string rule;
    bool freshHistory;  // the run starts without VS.HST and creates it
    std::string report;
  };
  const std::vector<Case> cases = {
      {"write:ENOSPC:VS.HST:1", false, "Error writing [{prog}VS.HST]Disk is full"},
      {"write:EDQUOT:OUT.BBS:1", false, "Error writing [{node}\\OUT.BBS]Disk is full"},
      {"open:ENOSPC:OUT.BBS:1", false, "Error Creating [{node}\\OUT.BBS]Disk is full"},
      {"open:EROFS:OUT.BBS:1", false, "Error Creating [{node}\\OUT.BBS]Write protect violation"},
      {"open:EMFILE:VSFORMAT.001:1", false, "Error opening [{prog}VSFORMAT.001]Too many handles"},
      {"open:ENXIO:ACTIVITY:1", false, "Error opening [{log}ACTIVITY.001]Device unavailable"},
      {"open:ENOSPC:VS.T:1", true, "Error creating [{prog}VS.HST]Disk is full"},
      {"rename:EDQUOT:VS.T:1", true, "Error creating [{prog}VS.HST]Disk is full"},
      {"rename:ETIMEDOUT:VS.T:1", true, "Error creating [{prog}VS.HST]Drive not ready"},
      {"write:ESTALE:VS.T:1", true, "Error writing [{prog}VS.HST]Drive not ready"},
      // As root no directory refuses; what the system refuses without saying why is refined
      // as DOS does: a name that was free means a full directory.
      {"open:EACCES:VS.T:1", true, "Error creating [{prog}VS.HST]Directory is full"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    Scene scene;
    ASSERT_EQ(scene.bbs().run(kNode, {"/MARK"}).err, "");
    scene.bbs().appendLog(kNode, DoorSessionLog(kSession));
    if (c.freshHistory) std::filesystem::remove(scene.bbs().historyPath());
    const std::string faultLog = scene.bbs().nodeDir(kNode) + "/faults";
    const ProcessResult result = scene.runWithFault({scene.displayArg()}, c.rule, faultLog);
    EXPECT_FALSE(ReadFile(faultLog).empty()) << "the fault was never met";
    EXPECT_EQ(ReportLine(result.err), scene.expand(c.report));
    EXPECT_EQ(scene.bbs().creationCopies(), std::vector<std::string>{});
    // The next visit finds a whole history, or creates one, and is counted.
    const std::string after = scene.history();
    scene.visit();
    const std::string base = after.size() == 74 ? after : std::string(74, '\0');
    EXPECT_EQ(TotalsWithoutMinutes(scene.history()), TotalsAfterSession(base));
  }
}

// Runs as nobody: the user a BBS's own account stands for, beside files that root installed.
class AsNobody {
 public:
  AsNobody() {
    const passwd* user = getpwnam("nobody");
    const group* nogroup = getgrnam("nogroup");
    if (geteuid() != 0) {
      why_ = "the tests do not run as root, so they cannot run the program as another user";
    } else if (access(kSetpriv, X_OK) != 0) {
      why_ = std::string(kSetpriv) + " (util-linux) is not installed";
    } else if (user == nullptr || nogroup == nullptr) {
      why_ = "there is no user nobody or no group nogroup";
    } else {
      uid_ = user->pw_uid;
      gid_ = nogroup->gr_gid;
    }
  }
  // Why the tests cannot run as nobody; empty when they can.
  const std::string& why() const { return why_; }

  // Gives path and everything below it to nobody.
  void give(const std::string& path) const {
    ASSERT_EQ(chown(path.c_str(), uid_, gid_), 0) << path;
    if (!std::filesystem::is_directory(path)) return;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
      ASSERT_EQ(lchown(entry.path().c_str(), uid_, gid_), 0) << entry.path();
    }
  }

  ProcessResult run(const Bbs& bbs, const std::vector<std::string>& args) const {
    ProcessOptions options;
    options.currentDir = bbs.nodeDir(kNode);
    std::vector<std::string> argv = {kSetpriv, "--reuid=nobody", "--regid=nogroup",
                                     "--clear-groups", bbs.programDir() + "/VS88"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess(argv, options);
  }

 private:
  static constexpr const char* kSetpriv = "/usr/bin/setpriv";
  std::string why_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

// The BBS's root directory (the temporary directory around the program directory), which
// others may enter, and its program directory with the history of one counted visit.
std::string OpenUp(const Scene& scene) {
  const std::string root = std::filesystem::path(scene.bbs().programDir()).parent_path();
  chmod(root.c_str(), 0755);
  return root;
}

// A program directory installed by root, run by the BBS's user: the history cannot be
// created there, and the report says access denied (not "directory is full"). Once the
// directory is given to the user, the next visit is counted.
TEST(NonRootTest, ProgramDirectoryTheUserMayNotWriteIsAccessDenied) {
  const AsNobody nobody;
  if (!nobody.why().empty()) GTEST_SKIP() << nobody.why();
  Scene scene;
  const std::string root = OpenUp(scene);
  nobody.give(scene.bbs().nodeDir(kNode));
  std::filesystem::remove(scene.bbs().historyPath());
  chmod(scene.bbs().programDir().c_str(), 0755);

  const ProcessResult result = nobody.run(scene.bbs(), {"/MARK"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(ReportLine(result.err), scene.expand("Error creating [{prog}VS.HST]Access denied"));
  EXPECT_FALSE(PathExists(scene.bbs().historyPath()));
  EXPECT_EQ(scene.bbs().creationCopies(), std::vector<std::string>{});

  nobody.give(scene.bbs().programDir());
  ASSERT_EQ(nobody.run(scene.bbs(), {"/MARK"}).err, "");
  scene.bbs().appendLog(kNode, DoorSessionLog(kSession));
  ASSERT_EQ(nobody.run(scene.bbs(), {scene.displayArg()}).err, "");
  EXPECT_EQ(TotalsWithoutMinutes(scene.history()), TotalsAfterSession(std::string(74, '\0')));
}

// A mark in a program directory the BBS's user may not write, beside a history the user may:
// the marker cannot be made, and the report says why rather than "file not found".
TEST(NonRootTest, MarkerTheUserMayNotCreateIsAccessDenied) {
  const AsNobody nobody;
  if (!nobody.why().empty()) GTEST_SKIP() << nobody.why();
  Scene scene;
  OpenUp(scene);
  nobody.give(scene.bbs().nodeDir(kNode));
  nobody.give(scene.bbs().historyPath());
  chmod(scene.bbs().programDir().c_str(), 0755);

  const ProcessResult result = nobody.run(scene.bbs(), {"/MARK"});
  EXPECT_EQ(ReportLine(result.err),
            scene.expand("Error Opening [{prog}VSMARKER.001]Access denied"));
  EXPECT_FALSE(PathExists(scene.bbs().programDir() + "/VSMARKER.001"));
}

// A display file in a directory the BBS's user may not write: the visit is counted, the
// display cannot be created, and the report says access denied.
TEST(NonRootTest, DisplayDirectoryTheUserMayNotWriteIsAccessDenied) {
  const AsNobody nobody;
  if (!nobody.why().empty()) GTEST_SKIP() << nobody.why();
  Scene scene;
  OpenUp(scene);
  nobody.give(scene.bbs().programDir());
  nobody.give(scene.bbs().nodeDir(kNode));
  const std::string closed = scene.bbs().nodeDir(kNode) + "/RO";
  MakeDir(closed);
  chmod(closed.c_str(), 0755);  // root's, not the user's

  ASSERT_EQ(nobody.run(scene.bbs(), {"/MARK"}).err, "");
  scene.bbs().appendLog(kNode, DoorSessionLog(kSession));
  const std::string before = scene.history();
  const ProcessResult result =
      nobody.run(scene.bbs(), {"/O" + UpperText(DosPath(closed)) + "\\OUT.BBS"});
  EXPECT_EQ(ReportLine(result.err),
            scene.expand("Error Creating [{node}\\RO\\OUT.BBS]Access denied"));
  EXPECT_EQ(TotalsWithoutMinutes(scene.history()), TotalsAfterSession(before));
  EXPECT_FALSE(PathExists(closed + "/OUT.BBS"));
}

}  // namespace
