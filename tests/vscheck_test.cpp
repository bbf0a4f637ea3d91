// End to end: VSCHECK run on a real program directory previews and checks display formats,
// and leaves every file of the BBS exactly as it was.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "accounting/history.h"
#include "tests/bbs_fixture.h"
#include "tests/tmux_pane.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Every file under root: its bytes and modification time.
std::map<std::string, std::pair<std::string, fs::file_time_type>> Snapshot(
    const std::string& root) {
  std::map<std::string, std::pair<std::string, fs::file_time_type>> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string path = entry.path().string();
    files[path] = {entry.is_regular_file() ? ReadFile(path) : "",
                   fs::last_write_time(entry.path())};
  }
  return files;
}

void AddChecker(const std::string& programDir) {
  fs::copy_file(BuiltExecutable("VSCHECK"), programDir + "/VSCHECK",
                fs::copy_options::overwrite_existing);
}

void AddSampleFormats(const std::string& programDir) {
  for (const char* name : {"VSFORMAT.001", "VSFORMAT.002", "VSFORMAT.003"}) {
    fs::copy_file(SourceFile(std::string("examples/") + name), programDir + "/" + name);
  }
}

void WriteHistory(const std::string& programDir, const HistoryRecord& record) {
  const HistoryBytes bytes = encodeHistory(record);
  WriteFile(programDir + "/VS.HST", std::string(bytes.begin(), bytes.end()));
}

// The report from its list of display formats on (the installation's checks come before it).
std::string FormatsSection(const std::string& out) {
  const std::size_t start = out.find("Display formats in ");
  return start == std::string::npos ? out : out.substr(start);
}

HistoryRecord SevenUses(std::int16_t formatNumber) {
  HistoryRecord record;
  record.totals.localUses = 3;
  record.totals.remoteUses = 4;
  record.lastCallerName = "Jane Doe" + std::string(22, ' ');
  record.startDay = 4458;
  record.formatNumber = formatNumber;
  return record;
}

}  // namespace

TEST(VscheckEndToEnd, LeavesHistoryMarkersAndFormatsAsTheyWere) {
  Bbs bbs;
  AddChecker(bbs.programDir());
  AddSampleFormats(bbs.programDir());
  bbs.writeFormat(4, "Hello @USER@\r\n");
  bbs.addNode(1);
  // A real visit leaves a history and the display; a second /MARK leaves a marker.
  ASSERT_EQ(bbs.run(1, {"/MARK"}).exitCode, 0);
  bbs.appendLog(1, DoorSessionLog({2, 0, 1, 0, 10, 1, 1, 5}));
  ASSERT_EQ(bbs.run(1, {"/O" + DosPath(bbs.nodeDir(1) + "/OUT.BBS")}).err, "");
  ASSERT_EQ(bbs.run(1, {"/MARK"}).exitCode, 0);
  ASSERT_TRUE(PathExists(bbs.markerPath(1)));
  const std::string root = fs::path(bbs.programDir()).parent_path().string();
  const auto before = Snapshot(root);
  // Let a write, if there were one, show in the modification times too.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));

  struct Case {
    std::vector<std::string> args;
    int exitCode;
  };
  const std::vector<Case> cases = {
      {{}, 1},  // format 004 has an unknown macro
      {{"002"}, 0},
      {{"--raw", "3"}, 0},
      {{"004"}, 1},
      {{bbs.nodeDir(1) + "/OUT.BBS"}, 0},
      {{"999"}, 1},  // missing
      {{"--bad"}, 1},
      {{"--node", bbs.nodeDir(1)}, 0},
      {{"--node", bbs.nodeDir(1) + "/DOOR.SYS"}, 0},
      {{"--node", bbs.nodeDir(2)}, 1},  // no such node
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ProcessResult result = bbs.run(1, c.args, "VSCHECK");
    EXPECT_EQ(result.exitCode, c.exitCode) << result.out << result.err;
  }
  EXPECT_EQ(Snapshot(root), before);
}

TEST(VscheckEndToEnd, WithoutHistoryItSaysSoAndCreatesNone) {
  ScopedTempDir dir;
  AddChecker(dir.path());
  AddSampleFormats(dir.path());
  const auto before = Snapshot(dir.path());
  ProcessOptions options;
  options.currentDir = dir.path();
  const ProcessResult result = RunProcess({dir.file("VSCHECK")}, options);
  EXPECT_EQ(result.exitCode, 0) << result.out;
  const std::string programDir = dir.path() + "/";
  EXPECT_EQ(FormatsSection(result.out),
            "Display formats in " + programDir + ", with sample totals (there is no " + programDir +
                "VS.HST yet):\n" + programDir + "VSFORMAT.001: no problems\n" + programDir +
                "VSFORMAT.002: no problems\n" + programDir +
                "VSFORMAT.003: no problems\n"
                "The next normal run without /F picks " +
                programDir + "VSFORMAT.001 (the last one used was 000).\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(Snapshot(dir.path()), before);
}

TEST(VscheckEndToEnd, PreviewDrawsGlyphsKeepsColoursOrGivesTheRawBytes) {
  ScopedTempDir dir;
  AddChecker(dir.path());
  WriteHistory(dir.path(), SevenUses(1));
  WriteFile(dir.file("VSFORMAT.005"),
            "@VSUSED@|\xc9\xcd\xbb|\x1b[1;31mred\x1b[2J\r\n\xb0 @vsusel@");
  ProcessOptions options;
  options.currentDir = dir.path();
  const std::string name = dir.file("VSFORMAT.005");
  const std::string header = name + " with the totals of " + dir.file("VS.HST") + ":\n";
  const std::string report = "\n" + name + ": no problems\n";

  const ProcessResult drawn = RunProcess({dir.file("VSCHECK"), "005"}, options);
  EXPECT_EQ(drawn.exitCode, 0);
  EXPECT_EQ(drawn.out, header + "7       |╔═╗|\x1b[1;31mred←[2J\n░ 3       \n\x1b[0m" + report);

  const ProcessResult raw = RunProcess({dir.file("VSCHECK"), "--raw", name}, options);
  EXPECT_EQ(raw.exitCode, 0);
  EXPECT_EQ(raw.out,
            header + "7       |\xc9\xcd\xbb|\x1b[1;31mred\x1b[2J\r\n\xb0 3       \r\n" + report);
}

TEST(VscheckEndToEnd, ListsProblemsAndTheFormatTheNextRunPicks) {
  ScopedTempDir dir;
  AddChecker(dir.path());
  const std::string programDir = dir.path() + "/";
  WriteFile(dir.file("VSFORMAT.001"), "fine @VSUSED@\r\n");
  WriteFile(dir.file("vsformat.002"), "@FOO@ and\rX\r\n" + std::string(81, '-') + "\r\n");
  struct Case {
    const char* label;
    std::int16_t lastUsed;
    std::string picks;
  };
  const std::vector<Case> cases = {
      {"the next one exists", 1, "VSFORMAT.002 (the last one used was 001).\n"},
      {"the next one is missing", 2, "VSFORMAT.001 (the last one used was 002).\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WriteHistory(dir.path(), SevenUses(c.lastUsed));
    ProcessOptions options;
    options.currentDir = dir.path();
    const ProcessResult result = RunProcess({dir.file("VSCHECK")}, options);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(FormatsSection(result.out),
              "Display formats in " + programDir + ", with the totals of " + programDir +
                  "VS.HST:\n" + programDir + "VSFORMAT.001: no problems\n" + programDir +
                  "VSFORMAT.002: 3 problems\n"
                  "  line 1, column 1: @FOO@ is no macro: callers see it as typed (and some BBS "
                  "hosts expand @ codes of their own)\n"
                  "  line 1, column 10: CR without LF after it: the reader loses the byte after "
                  "it (hex 58)\n"
                  "  line 3, column 81: 81 columns once expanded: an 80-column screen wraps here\n"
                  "The next normal run without /F picks " +
                  programDir + c.picks);
  }
  // With 001 gone, the fallback is missing, and the next run would fail.
  fs::remove(dir.file("VSFORMAT.001"));
  ProcessOptions options;
  options.currentDir = dir.path();
  const ProcessResult result = RunProcess({dir.file("VSCHECK")}, options);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.out.find("picks " + programDir +
                            "VSFORMAT.001 (the last one used was 002), "
                            "which is missing: that run ends with \"Error opening [" +
                            programDir +
                            "VSFORMAT.001]\". Fix: put a display format there "
                            "(copy a sample).\n"),
            std::string::npos)
      << result.out;
}

TEST(VscheckEndToEnd, AnUnreadableHistoryIsSaidAndFails) {
  ScopedTempDir dir;
  AddChecker(dir.path());
  WriteFile(dir.file("VS.HST"), std::string(50, '\0'));
  WriteFile(dir.file("VSFORMAT.001"), "fine\r\n");
  ProcessOptions options;
  options.currentDir = dir.path();
  const ProcessResult result = RunProcess({dir.file("VSCHECK"), "1"}, options);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.out.find("with sample totals, because Error reading [" + dir.file("VS.HST") +
                            "] Input past end: the next normal run fails on it too:\n"),
            std::string::npos)
      << result.out;
}

TEST(VscheckEndToEnd, AnEmptyHistoryCountsAsNone) {
  ScopedTempDir dir;
  AddChecker(dir.path());
  WriteFile(dir.file("VS.HST"), "");
  WriteFile(dir.file("VSFORMAT.001"), "fine\r\n");
  ProcessOptions options;
  options.currentDir = dir.path();
  const ProcessResult result = RunProcess({dir.file("VSCHECK"), "1"}, options);
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_NE(result.out.find("sample totals (there is no " + dir.file("VS.HST") + " yet)"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(ReadFile(dir.file("VS.HST")), "");
}

// The preview on a real terminal: a private tmux server's pane, captured as the sysop sees it.
TEST(VscheckEndToEnd, PreviewOnATerminal) {
  const std::string tmux = testing_support::TmuxPath();
  if (tmux.empty()) GTEST_SKIP() << "tmux is not installed: terminal check skipped";
  ScopedTempDir dir;
  AddChecker(dir.path());
  WriteHistory(dir.path(), SevenUses(1));
  WriteFile(
      dir.file("VSFORMAT.005"),
      "\xc9\xcd\xcd\xbb @VSUSED@\r\n\xba\x1b[1;31mred\x1b[0m\xba \x03\x10\r\n\xc8\xcd\xcd\xbc\r\n");
  testing_support::TmuxPane pane(tmux);
  ASSERT_TRUE(pane.Run(dir.path(), "./VSCHECK 005", 100, 20));
  const std::string text = pane.Capture();
  const std::string coloured = pane.Capture({"-e"});

  const std::string name = dir.file("VSFORMAT.005");
  const std::string expected = name + " with the totals of " + dir.file("VS.HST") + ":\n" +
                               "╔══╗ 7\n"
                               "║red║ ♥►\n"
                               "╚══╝\n"
                               "\n" +
                               name + ": no problems\n";
  EXPECT_EQ(text.substr(0, expected.size()), expected);
  // "red" is drawn in red (bold or bright, as tmux puts it), the frame around it is not.
  const std::size_t red = coloured.find("red");
  ASSERT_NE(red, std::string::npos) << coloured;
  const std::size_t rowStart = coloured.rfind('\n', red) + 1;
  EXPECT_NE(coloured.substr(rowStart, red - rowStart).find("31"), std::string::npos) << coloured;
  const std::size_t frame = coloured.find("║", red);
  EXPECT_NE(coloured.substr(red, frame - red).find("\x1b["), std::string::npos) << coloured;
}

// Where locks are mandatory (SMB, DOS with SHARE), a read of the record that a node's /S run
// holds is refused for that moment: the checker waits and reads again, and says why only when
// the record stays held. The refusals are injected at the read.
TEST(VscheckEndToEnd, ARecordHeldForAMomentIsWaitedFor) {
#ifndef VS_FAULT_SHIM
  GTEST_SKIP() << "no fault library built";
#else
  ScopedTempDir dir;
  AddChecker(dir.path());
  WriteHistory(dir.path(), SevenUses(1));
  WriteFile(dir.file("VSFORMAT.001"), "Uses @VSUSED@\r\n");
  struct Case {
    const char* fault;
    std::string said;
  };
  const Case cases[] = {
      {"read:EACCES:VS.HST:1", "the totals of " + dir.file("VS.HST")},
      {"read:EACCES:VS.HST:*",
       "sample totals, because Error reading [" + dir.file("VS.HST") + "] Access denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    ProcessOptions options;
    options.currentDir = dir.path();
    options.env = {{"LD_PRELOAD", VS_FAULT_SHIM}, {"VS_FAULT", c.fault}};
    const ProcessResult result = RunProcess({dir.file("VSCHECK"), "1"}, options);
    EXPECT_NE(result.out.find(c.said), std::string::npos) << result.out;
  }
#endif
}

// A stored name is shown as a normal run takes a name, each control byte a blank, and said
// when it holds any; a restart's 30 zero bytes are no caller and say nothing. Only plain
// colour codes reach the terminal: private sequences show as text.
TEST(VscheckEndToEnd, StoredNamesAreTextAndOnlyColourCodesPass) {
  ScopedTempDir dir;
  AddChecker(dir.path());
  WriteFile(dir.file("VSFORMAT.001"),
            "[@VS-RIGHTPREVIOUSUSERFULLNAME@]\x1b[>4;2m\x1b[?4m\x1b[1;31mX\x1b[m\r\n");
  ProcessOptions options;
  options.currentDir = dir.path();
  const std::string name = dir.file("VSFORMAT.001");
  const std::string header = name + " with the totals of " + dir.file("VS.HST") + ":\n";
  const std::string said = "The last caller's name in " + dir.file("VS.HST") +
                           " holds control bytes: shown with a blank for each.\n";
  const std::string report = "\n" + name + ": no problems\n";
  const std::string tail = "]←[>4;2m←[?4m\x1b[1;31mX\x1b[m\n\x1b[0m" + report;
  struct Case {
    const char* label;
    std::string stored;  // the 30 bytes of VS.HST
    std::string right;   // the right-aligned rendering
    bool said;
  };
  const std::vector<Case> cases = {
      {"an ANSI bomb", "EVIL\x1b[2J\x1b[0;68;\"DEL\";13p\x07\x07\x07",
       std::string(6, ' ') + "EVIL [2J [0;68;\"DEL\";13p", true},
      {"a private sequence and NUL inside",
       std::string("\x1b[>4;2mAnn\0Bo", 13) + std::string(17, ' '),
       std::string(18, ' ') + "[>4;2mAnn Bo", true},
      {"a restart's zero bytes", std::string(30, '\0'), std::string(30, ' '), false},
      {"code page 437 letters", "J\x81rgen" + std::string(24, ' '),
       std::string(24, ' ') + "J\x81rgen", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    HistoryRecord record = SevenUses(1);
    record.lastCallerName = c.stored;
    WriteHistory(dir.path(), record);
    const ProcessResult drawn = RunProcess({dir.file("VSCHECK"), "1"}, options);
    EXPECT_EQ(drawn.exitCode, 0);
    std::string glyphs;
    for (const char byte : c.right)
      glyphs += byte == '\x81' ? std::string("ü") : std::string(1, byte);
    EXPECT_EQ(drawn.out, (c.said ? said : "") + header + "[" + glyphs + tail);
    const ProcessResult raw = RunProcess({dir.file("VSCHECK"), "--raw", "1"}, options);
    EXPECT_NE(raw.out.find("[" + c.right + "]"), std::string::npos) << raw.out;
    const ProcessResult all = RunProcess({dir.file("VSCHECK")}, options);
    EXPECT_EQ(all.out.find(said) != std::string::npos, c.said) << all.out;
  }
}
