// The DOS build, VS386.EXE, run in DOSBox (headless, under a timeout) against the POSIX build:
// the same runs from the same inputs at the same times, every file they leave compared byte
// for byte; the text screen read back from video memory; and /S where DOS has no locking.
// Skipped when the build has no DOS program or no DOSBox (VS_DOS_TESTS). The machine drivers
// (DOSBox sessions, twin runs, nodes at once) are in tests/dosbox_machine.h.

#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/bbs_fixture.h"
#include "tests/dosbox_machine.h"
#include "tests/screen_texts.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::CrLf;
using testing_support::DoorSession;
using testing_support::DoorSessionLog;
using testing_support::DoorSysText;
using testing_support::DosBoxNodes;
using testing_support::DosLines;
using testing_support::DosText;
using testing_support::HostName;
using testing_support::IsDosText;
using testing_support::kDosBinDir;
using testing_support::kDosBox;
using testing_support::kUnzip;
using testing_support::PosixText;
using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::ReadFile;
using testing_support::RunDosBox;
using testing_support::RunProcess;
using testing_support::ScopedTempDir;
using testing_support::TwinRuns;
using testing_support::WriteFile;

class DosBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kDosBinDir.empty()) GTEST_SKIP() << "no DOS build here (VS_DOS_TESTS is off)";
    if (testing_support::FaketimeLibrary().empty()) GTEST_SKIP() << "libfaketime is not usable";
  }
};

std::string DoorSys(const std::string& port, const std::string& caller) {
  return DoorSysText(port, "1", caller, "LOG\\");
}

// Visits of callers to node 1 of the program directory: /MARK, the door's lines appended,
// the normal run with the tail (which writes VIEW.BBS); each visit's display file and history
// kept under its own name.
void Visits(TwinRuns& twins, const std::string& program, const std::vector<std::string>& tails) {
  const std::string node = program + "\\NODE1";
  const char* callers[] = {"Mary Sysop", "Ralph Waldo", "Sue Ellen Parker", "Bob Tanner"};
  twins.file(node + "\\LOG\\ACTIVITY.001", "19:58:12 Node 1 ready for calls\r\n");
  for (std::size_t visit = 0; visit < tails.size(); ++visit) {
    const std::string number = std::to_string(visit);
    twins.file(node + "\\DOOR" + number + ".SYS",
               DoorSys(visit % 3 == 0 ? "COM0:" : "COM1:", callers[visit % 4]));
    twins.copy(node, "DOOR" + number + ".SYS", "DOOR.SYS");
    const std::string hour = std::to_string(10 + visit);
    twins.run(node, hour + ":00:00", "/MARK", "MARK" + number + ".TXT");
    DoorSession session;
    session.downloads = static_cast<int>(visit % 3) + 1;
    session.uploads = 1;
    session.messagesIn = 40 + static_cast<int>(visit) * 7;
    session.personal = static_cast<int>(visit % 2) * 2;
    session.messagesLeft = static_cast<int>(visit % 3);
    session.linesPerMessage = 12;
    twins.append(node, "LOG\\ACTIVITY.001", DoorSessionLog(session));
    twins.run(node, hour + ":" + std::to_string(10 + 7 * visit) + ":30", tails[visit],
              "OUT" + number + ".TXT");
    twins.copy(node, "..\\VS.HST", "HST" + number + ".BIN");
    twins.copy(node, "VIEW.BBS", "VIEW." + number);
  }
}

TEST_F(DosBoxTest, VisitsAcrossTheSampleFormatsWithRotationForcedFormatsAndReset) {
  TwinRuns twins;
  twins.program("V");
  Visits(twins, "V",
         {"/OVIEW.BBS", "/OVIEW.BBS", "/OVIEW.BBS", "/OVIEW.BBS", "/OVIEW.BBS /F002",
          "/F3 /OVIEW.BBS", "/OVIEW.BBS"});
  twins.run("V\\NODE1", "22:00:00", "/RESET", "RESET.TXT");
  twins.run("V\\NODE1", "22:00:01", "", "USAGE.TXT");
  ASSERT_TRUE(twins.execute());
  twins.expectSameFiles();
  std::cout << "DOSBox session: " << twins.dosSeconds() << " s\n";
  // The rotation goes 1, 2, 3, 1, then the forced 2 and 3, then on from 3 to the first, 1.
  const int formats[] = {1, 2, 3, 1, 2, 3, 1};
  for (int visit = 0; visit < 7; ++visit) {
    const std::string history = twins.dosFile("V\\NODE1\\HST" + std::to_string(visit) + ".BIN");
    ASSERT_EQ(history.size(), 74u) << "visit " << visit;
    EXPECT_EQ(history[72], formats[visit]) << "visit " << visit;
    EXPECT_EQ(twins.dosFile("V\\NODE1\\OUT" + std::to_string(visit) + ".TXT"), "");
    EXPECT_FALSE(twins.dosFile("V\\NODE1\\VIEW." + std::to_string(visit)).empty());
  }
  EXPECT_NE(twins.dosFile("V\\NODE1\\VIEW.0"), twins.dosFile("V\\NODE1\\VIEW.6"));
  EXPECT_EQ(testing_support::StoredTotals(twins.dosFile("V\\VS.HST")), std::vector<int>(10, 0));
  // DOS text, for TYPE: each line of the usage screen ends in CR LF.
  EXPECT_NE(
      twins.dosFile("V\\NODE1\\USAGE.TXT").find(testing_support::UsageLines()[0].text + "\r\n"),
      std::string::npos);
}

TEST_F(DosBoxTest, EveryFatalReport) {
  struct Case {
    std::string label;
    std::string tail;
    std::map<std::string, std::string> files;  // in the node directory, beside DOOR.SYS
    bool marked;                               // a /MARK run first
    std::string report;                        // part of the report
  };
  const std::string door = DoorSys("COM1:", "Fatal Caller");
  const std::string tooLong = std::string(1100, 'x') + "\r\n";
  const std::vector<Case> cases = {
      {"no DOOR.SYS", "/MARK", {}, false, "DOOR.SYS does not exist."},
      {"short DOOR.SYS", "/MARK", {{"DOOR.SYS", "COM1:\r\n19200\r\n"}}, false, "[ DOOR.SYS ] "},
      {"no marker", "/OOUT.BBS", {{"DOOR.SYS", door}}, false, "You must first run VS88 /MARK"},
      {"short marker",
       "/OOUT.BBS",
       {{"DOOR.SYS", door}, {"..\\VSMARKER.001", "abc"}},
       false,
       "Error reading [{C04}VSMARKER.001]Input past end"},
      {"missing log",
       "/OOUT.BBS",
       {{"DOOR.SYS", DoorSysText("COM1:", "1", "Fatal", "NOLOG\\")}},
       true,
       "Error opening [NOLOG\\ACTIVITY.001]"},
      {"log line of 300",
       "/OOUT.BBS",
       {{"DOOR.SYS", door}},
       true,
       "Error reading [LOG\\ACTIVITY.001]"},
      {"short history",
       "/OOUT.BBS",
       {{"DOOR.SYS", door}, {"..\\VS.HST", "tiny"}},
       true,
       "Error reading [{C07}VS.HST]Input past end"},
      {"missing forced format",
       "/OOUT.BBS /F009",
       {{"DOOR.SYS", door}},
       true,
       "Error opening [{C08}VSFORMAT.009]File not found"},
      {"format line too long",
       "/OOUT.BBS /F004",
       {{"DOOR.SYS", door}, {"..\\VSFORMAT.004", tooLong}},
       true,
       "Error reading [{C09}VSFORMAT.004]Buffer too small"},
      {"display in a missing directory",
       "/ONODIR\\OUT.BBS",
       {{"DOOR.SYS", door}},
       true,
       "Error Creating [NODIR\\OUT.BBS]Path not found"},
      {"empty display name", "/O", {{"DOOR.SYS", door}}, true, "Error Creating []Bad filename"},
  };
  TwinRuns twins;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const std::string program = std::string(i < 9 ? "C0" : "C") + std::to_string(i + 1);
    const std::string node = program + "\\NODE1";
    twins.program(program);
    twins.file(node + "\\LOG\\ACTIVITY.001", "09:00:00 Node ready\r\n");
    for (const auto& [name, bytes] : c.files) twins.file(node + "\\" + name, bytes);
    if (c.marked) twins.run(node, "09:30:00", "/MARK", "MARK.TXT");
    if (c.label == "log line of 300") {
      twins.append(node, "LOG\\ACTIVITY.001", "09:40:00 " + std::string(291, 'y') + "\r\n");
    }
    twins.run(node, "09:45:00", c.tail, "REPORT.TXT");
  }
  ASSERT_TRUE(twins.execute());
  twins.expectSameFiles();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].label);
    const std::string program = std::string(i < 9 ? "C0" : "C") + std::to_string(i + 1);
    const std::string report =
        twins.normalised(PosixText(twins.dosFile(program + "\\NODE1\\REPORT.TXT")), true);
    EXPECT_NE(report.find(cases[i].report), std::string::npos) << report;
    // Off the console: the banner's three rows and the report's, nothing between.
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 4) << report;
  }
}

TEST_F(DosBoxTest, ScanEdgeCasesInTheLog) {
  TwinRuns twins;
  twins.program("E");
  const std::string node = "E\\NODE1";
  twins.file(node + "\\DOOR.SYS", DoorSys("COM1:", "Edge Caller"));
  twins.file(node + "\\LOG\\ACTIVITY.001", "08:00:00 Node ready\r\n");
  // Lines the scan must count, or must not, and a last line without its CR LF.
  const std::vector<std::string> lines = {
      "10:00:05 Vardel mail packet download successful",
      "10:00:05 VARDEL MAIL PACKET DOWNLOAD SUCCESSFUL Vardel mail packet download successful",
      "10:0 Vardel mail packet download successful",  // the phrase starts before column 9
      "10:00:06 Local Vardel mail packet created",
      "10:00:06 Local Vardel packet uploaded",
      "10:00:07 12 personal messages in MAIN",
      "10:00:08    line message left in GENERAL",
      "10:00:09  7 messages in SYSOP",
      "10:00:09 7 messages in SYSOP",                    // the phrase starts at column 10
      std::string("10:00:10 ") + std::string(290, 'z'),  // 299 characters: read whole
      "10:00:11\x1a",
  };
  twins.run(node, "10:00:00", "/MARK", "MARK1.TXT");
  std::string appended;
  for (const std::string& line : lines) appended += line + "\r\n";
  appended += "10:00:12 Vardel mail packet upload successful\x1a";
  twins.append(node, "LOG\\ACTIVITY.001", appended);
  twins.run(node, "10:05:00", "/OA.BBS", "OUT1.TXT");
  // Nothing appended since the mark.
  twins.run(node, "10:10:00", "/MARK", "MARK2.TXT");
  twins.run(node, "10:10:59", "/OB.BBS", "OUT2.TXT");
  // The log replaced by a shorter one since the mark.
  twins.run(node, "10:20:00", "/MARK", "MARK3.TXT");
  twins.file(node + "\\SHORT.LOG", "10:21:00 Vardel mail packet download successful\r\n");
  twins.copy(node, "SHORT.LOG", "LOG\\ACTIVITY.001");
  twins.run(node, "10:30:00", "/OC.BBS", "OUT3.TXT");
  // No log at the mark: nothing is counted, though it exists at the normal run.
  twins.remove(node + "\\LOG", "ACTIVITY.001");
  twins.run(node, "23:50:00", "/MARK", "MARK4.TXT");
  twins.copy(node, "SHORT.LOG", "LOG\\ACTIVITY.001");
  twins.run(node, "23:59:59", "/OD.BBS", "OUT4.TXT");
  twins.copy(node, "..\\VS.HST", "HST.BIN");
  ASSERT_TRUE(twins.execute());
  twins.expectSameFiles();
  EXPECT_EQ(twins.dosFile(node + "\\OUT1.TXT"), "");
  EXPECT_EQ(twins.dosFile(node + "\\OUT4.TXT"), "");
}

TEST_F(DosBoxTest, LargeLog) {
  TwinRuns twins;
  twins.program("B");
  const std::string node = "B\\NODE1";
  twins.file(node + "\\DOOR.SYS", DoorSys("COM1:", "Big Caller"));
  twins.file(node + "\\LOG\\ACTIVITY.001", "08:00:00 Node ready\r\n");
  // The scan takes DOSBox a second or two, over which SETCLK has stopped the clock.
  twins.file("B\\VSFORMAT.005",
             "Uses @VSUSED@ down @VSPCDN@ up @VSPCUP@ msgs @VSMGDN@/@VSMGUP@/"
             "@VSPERS@ lines @VSAVGL@ at @TIMENW@ by @VS-LEFT-PREVIOUSUSERFULLNAME@\r\n");
  const ScopedTempDir scratch;
  const std::string generated = scratch.file("big.log");
  ASSERT_EQ(RunProcess({testing_support::BuiltExecutable("vs_generate_log"), generated, "1500000"})
                .exitCode,
            0);
  twins.run(node, "11:00:00", "/MARK", "MARK.TXT");
  twins.append(node, "LOG\\ACTIVITY.001", ReadFile(generated));
  twins.run(node, "11:30:00", "/OBIG.BBS /F005", "OUT.TXT");
  ASSERT_TRUE(twins.execute());
  twins.expectSameFiles();
  EXPECT_EQ(twins.dosFile(node + "\\OUT.TXT"), "");
  const std::vector<int> totals = testing_support::StoredTotals(twins.dosFile("B\\VS.HST"));
  ASSERT_EQ(totals.size(), 10u);
  EXPECT_GT(totals[4], 100) << "packets downloaded";
  std::cout << "DOSBox session with a 1.5 MB log: " << twins.dosSeconds() << " s\n";
}

// The banner as every screen starts, each row trimmed.
const std::vector<std::string>& kBanner = testing_support::BannerRows();

// The one place the builds part: DOS has one 64 KiB data segment for data, heap and stack.
// A template that does not fit in it ends the run with "Out of memory", after the history was
// saved (as it always is before the template is read) and before any display file is written.
TEST_F(DosBoxTest, TemplateTooLargeForTheDataSegmentIsReportedAsOutOfMemory) {
  TwinRuns twins;
  twins.program("M");
  const std::string node = "M\\NODE1";
  twins.file(node + "\\DOOR.SYS", DoorSys("COM1:", "Memory Caller"));
  twins.file(node + "\\LOG\\ACTIVITY.001", "08:00:00 Node ready\r\n");
  std::vector<std::string> lines;
  for (int i = 0; i < 400; ++i) lines.push_back(std::string(100, static_cast<char>('a' + i % 26)));
  twins.file("M\\VSFORMAT.009", CrLf(lines));
  twins.run(node, "12:00:00", "/MARK", "MARK.TXT");
  twins.run(node, "12:10:00", "/OBIG.BBS /F009", "OUT.TXT");
  ASSERT_TRUE(twins.execute());
  EXPECT_EQ(twins.posixFile(node + "\\OUT.TXT"), "");
  EXPECT_EQ(twins.posixFile(node + "\\BIG.BBS").size(), 400u * 102);
  std::string expected;
  for (const std::string& row : kBanner) expected += row + "\n";
  expected += std::string(33, ' ') + "Out of memory\n";
  EXPECT_EQ(twins.dosFile(node + "\\OUT.TXT"), DosText(expected));
  EXPECT_FALSE(testing_support::PathExists(twins.dosRoot() + "/M/NODE1/BIG.BBS"));
  EXPECT_EQ(twins.dosFile("M\\VS.HST"), twins.posixFile("M\\VS.HST"));
}

// The stack is checked before every file operation and allocation: a build with too small a
// stack for a run reports "Out of memory" instead of running on over the heap, and a normal
// run so has written no display file.
TEST_F(DosBoxTest, StackOverflowIsReportedAsOutOfMemory) {
  const ScopedTempDir drive;
  fs::create_directories(drive.path() + "/T/NODE1/LOG");
  fs::copy_file(kDosBinDir + "/tests/VSSTACK.EXE", drive.path() + "/T/VS386.EXE");
  fs::copy_file(testing_support::SourceFile("examples/VSFORMAT.002"),
                drive.path() + "/T/VSFORMAT.002");
  WriteFile(drive.path() + "/T/NODE1/DOOR.SYS", DoorSys("COM1:", "Deep Caller"));
  WriteFile(drive.path() + "/T/NODE1/LOG/ACTIVITY.001", "10:00:00 Node ready\r\n");
  // The marker a /MARK would leave: the mark reads DOOR.SYS too, which this stack cannot.
  WriteFile(drive.path() + "/T/VSMARKER.001", std::string("\x15\0\0\0\0\0\0\0", 8));
  ASSERT_TRUE(
      RunDosBox(drive.path(),
                {"cd \\T\\NODE1", "..\\VS386 /MARK>MARK.TXT", "..\\VS386 /OOUT.BBS /F002>OUT.TXT"},
                std::chrono::seconds(60)));
  const std::string node = drive.path() + "/T/NODE1/";
  std::string expected;
  for (const std::string& row : kBanner) expected += row + "\n";
  expected += std::string(33, ' ') + "Out of memory\n";
  EXPECT_EQ(ReadFile(node + "MARK.TXT"), DosText(expected));
  EXPECT_EQ(ReadFile(node + "OUT.TXT"), DosText(expected));
  EXPECT_FALSE(testing_support::PathExists(node + "OUT.BBS"));
}

// Where the builds part by design: on DOS a text line ends in CR LF alone, and a bare LF is
// data, as DOS programs have it; the POSIX build also takes LF alone as a line end, as Linux
// hosts and editors write them. A template with LF lines is one line on DOS (its LFs copied
// into the display), several on Linux; a DOOR.SYS with LF lines is one over-long line on DOS;
// two door lines joined by a bare LF in the log are one line on DOS, whose count is the first's.
TEST_F(DosBoxTest, BareLineFeedsAreDataOnDos) {
  TwinRuns twins;
  twins.program("F");
  const std::string node = "F\\NODE1";
  std::string door = DoorSys("COM1:", "Unix Caller");
  for (std::size_t at; (at = door.find("\r\n")) != std::string::npos;) door.replace(at, 2, "\n");
  twins.file(node + "\\LOG\\ACTIVITY.001", "08:00:00 Node ready\r\n");
  twins.file(node + "\\DOOR.SYS", DoorSys("COM1:", "Dos Caller"));
  twins.file(node + "\\UNIX.SYS", door);
  twins.file("F\\VSFORMAT.007", "one\ntwo @VSUSED@\nthree\r\nfour\n\n");
  twins.file("F\\VSFORMAT.008", "messages @VSMGDN@\r\n");
  twins.run(node, "13:00:00", "/MARK", "MARK.TXT");
  twins.run(node, "13:01:00", "/OLF.BBS /F007", "OUT.TXT");
  twins.run(node, "13:01:30", "/MARK", "MARK.TXT");
  twins.append(node, "LOG\\ACTIVITY.001",
               "10:00:02  3 messages in MAIN\n10:00:02  4 messages in MAIN\r\n");
  twins.run(node, "13:01:40", "/OMSG.BBS /F008", "OUT.TXT");
  twins.copy(node, "UNIX.SYS", "DOOR.SYS");
  twins.run(node, "13:02:00", "/MARK", "UNIX.TXT");
  ASSERT_TRUE(twins.execute());
  EXPECT_EQ(twins.posixFile(node + "\\LF.BBS"), "one\r\ntwo 1       \r\nthree\r\nfour\r\n\r\n");
  EXPECT_EQ(twins.dosFile(node + "\\LF.BBS"), "one\ntwo 1       \nthree\r\nfour\n\n\r\n");
  EXPECT_EQ(twins.posixFile(node + "\\MSG.BBS"), "messages 7       \r\n");
  EXPECT_EQ(twins.dosFile(node + "\\MSG.BBS"), "messages 3       \r\n");
  EXPECT_EQ(twins.posixFile(node + "\\UNIX.TXT"), "");
  EXPECT_NE(twins.dosFile(node + "\\UNIX.TXT").find("[ DOOR.SYS ] Buffer too small"),
            std::string::npos)
      << twins.dosFile(node + "\\UNIX.TXT");
}

// Callers' names that would be terminal commands reach the display and the history as text
// on both builds, the same bytes; the template's own codes pass untouched.
TEST_F(DosBoxTest, CallersNamesAreTextOnBothBuilds) {
  const std::string esc = "\x1b";
  struct Case {
    std::string name;     // line 10 of DOOR.SYS
    std::string trimmed;  // as the display shows it
  };
  const std::vector<Case> cases = {
      {"EVIL" + esc + "[2J" + esc + "[0;68;\"DEL *.*\";13p", "EVIL [2J [0;68;\"DEL *.*\";13p"},
      {esc + "[>4;2mAnn" + esc + "[?4m", "[>4;2mAnn [?4m"},
      {std::string("Bell\x07Nul\0Bob", 12), "Bell Nul Bob"},
      {"Ann\x08\x08\x7f"
       "Eve",
       "Ann   Eve"},
      {"J\x81rgen M\x94ller", "J\x81rgen M\x94ller"},
      {"Jo\rhn Smith", "Jo"},
  };
  TwinRuns twins;
  twins.program("N");
  const std::string node = "N\\NODE1";
  twins.file(node + "\\LOG\\ACTIVITY.001", "08:00:00 Node ready\r\n");
  twins.file("N\\VSFORMAT.005", esc + "[1;33m[@VS-LEFT-PREVIOUSUSERFULLNAME@]" + esc + "[0m\r\n" +
                                    "[@VSCENTERPREVIOUSUSERFULLNAME@]\r\n" +
                                    "[@VS-RIGHTPREVIOUSUSERFULLNAME@]\r\n");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string number = std::to_string(i);
    // A lone CR moves every later line down by one: line 33 names the log then.
    if (i + 1 < cases.size()) {
      twins.file(node + "\\DOOR" + number + ".SYS", DoorSys("COM1:", cases[i].name));
    } else {
      std::vector<std::string> lines(34);
      for (int l = 0; l < 34; ++l) lines[l] = "FILLER " + std::to_string(l + 1);
      lines[0] = "COM1:";
      lines[3] = "1";
      lines[9] = cases[i].name;
      lines[32] = "LOG\\";
      twins.file(node + "\\DOOR" + number + ".SYS", testing_support::CrLf(lines));
    }
    twins.copy(node, "DOOR" + number + ".SYS", "DOOR.SYS");
    twins.run(node, "10:00:0" + number, "/MARK", "MARK" + number + ".TXT");
    twins.run(node, "10:10:0" + number, "/ONAME" + number + ".BBS /F005", "OUT" + number + ".TXT");
    twins.copy(node, "..\\VS.HST", "HST" + number + ".BIN");
  }
  ASSERT_TRUE(twins.execute());
  twins.expectSameFiles();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string number = std::to_string(i);
    const std::string& trimmed = cases[i].trimmed;
    const std::string field = trimmed + std::string(30 - trimmed.size(), ' ');
    const std::size_t before = (30 - trimmed.size()) / 2;
    const std::string centred =
        std::string(before, ' ') + trimmed + std::string(30 - trimmed.size() - before, ' ');
    const std::string right = std::string(30 - trimmed.size(), ' ') + trimmed;
    EXPECT_EQ(twins.dosFile(node + "\\OUT" + number + ".TXT"), "");
    EXPECT_EQ(
        twins.dosFile(node + "\\NAME" + number + ".BBS"),
        esc + "[1;33m[" + field + "]" + esc + "[0m\r\n[" + centred + "]\r\n[" + right + "]\r\n");
    EXPECT_EQ(twins.dosFile(node + "\\HST" + number + ".BIN").substr(40, 30), field);
  }
}

// DOS opens a device for a name whose base is a device's: the display file is the one name
// that can be one. CON, AUX and PRN would wait on the keyboard, a port or a printer and are
// refused, after the visit was counted; NUL takes the display, as /dev/null does on POSIX.
TEST_F(DosBoxTest, DeviceNamesAsTheDisplayFile) {
  TwinRuns twins;
  twins.program("D");
  const std::string node = "D\\NODE1";
  twins.file(node + "\\LOG\\ACTIVITY.001", "08:00:00 Node ready\r\n");
  twins.file(node + "\\DOOR.SYS", DoorSys("COM1:", "Device Caller"));
  const std::vector<std::string> devices = {"NUL", "CON", "AUX", "PRN", "NUL.BBS", "LOG\\CON"};
  for (std::size_t i = 0; i < devices.size(); ++i) {
    const std::string number = std::to_string(i);
    twins.run(node, "11:00:0" + number, "/MARK", "MARK" + number + ".TXT");
    twins.run(node, "11:10:0" + number, "/O" + devices[i], "OUT" + number + ".TXT");
    twins.copy(node, "..\\VS.HST", "HST" + number + ".BIN");
  }
  ASSERT_TRUE(twins.execute());
  for (std::size_t i = 0; i < devices.size(); ++i) {
    SCOPED_TRACE(devices[i]);
    const std::string number = std::to_string(i);
    const std::string report = twins.dosFile(node + "\\OUT" + number + ".TXT");
    if (devices[i].starts_with("NUL")) {
      EXPECT_EQ(report, "");
    } else {
      EXPECT_NE(report.find("Error Creating [" + devices[i] + "]Access denied"), std::string::npos)
          << report;
    }
    // Every visit counted, the refused ones too: the history is written before the display.
    const std::vector<int> totals =
        testing_support::StoredTotals(twins.dosFile(node + "\\HST" + number + ".BIN"));
    ASSERT_EQ(totals.size(), 10u);
    EXPECT_EQ(totals[1], static_cast<int>(i) + 1);
  }
}

// The fatal report and the usage screen as read back from the text screen of the machine.
void ExpectScreensInVideoMemory(const std::string& machine) {
  const ScopedTempDir drive;
  fs::create_directories(drive.path() + "/S/NODE1");
  fs::copy_file(kDosBinDir + "/VS386.EXE", drive.path() + "/S/VS386.EXE");
  fs::copy_file(kDosBinDir + "/tests/SCRDUMP.EXE", drive.path() + "/SCRDUMP.EXE");
  ASSERT_TRUE(RunDosBox(
      drive.path(),
      {"cd \\S\\NODE1", "..\\VS386 /MARK", "\\SCRDUMP >FATAL.TXT", "\\SCRDUMP A >FATALA.TXT",
       "..\\VS386", "\\SCRDUMP >USAGE.TXT", "\\SCRDUMP A >USAGEA.TXT"},
      std::chrono::seconds(60), machine));
  const std::string node = drive.path() + "/S/NODE1/";

  std::vector<std::string> fatal = kBanner;
  fatal.resize(25);
  fatal[24] = std::string(28, ' ') + "DOOR.SYS does not exist.";
  fatal.push_back("cursor 01 01");  // the report leaves it on its row (1), in column 1
  EXPECT_EQ(DosLines(ReadFile(node + "FATAL.TXT")), fatal);
  std::vector<std::string> fatalAttributes(25, std::string(160, '0'));
  for (int row = 0; row < 25; ++row) {
    std::string& line = fatalAttributes[static_cast<std::size_t>(row)];
    for (int column = 0; column < 80; ++column) {
      const char* attribute = row < 3 ? "70" : row == 24 ? "4B" : "07";
      line.replace(static_cast<std::size_t>(2 * column), 2, attribute);
    }
  }
  fatalAttributes.push_back("cursor 01 01");
  EXPECT_EQ(DosLines(ReadFile(node + "FATALA.TXT")), fatalAttributes);

  // The usage screen: the same rows as the POSIX build writes off a terminal.
  const ScopedTempDir posix;
  testing_support::InstallProgram(posix.path());
  ProcessOptions options;
  options.currentDir = posix.path();
  const std::string usage = RunProcess({posix.file("VS88")}, options).out;
  std::vector<std::string> expected;
  for (std::size_t start = 0; start < usage.size(); start = usage.find('\n', start) + 1) {
    expected.push_back(usage.substr(start, usage.find('\n', start) - start));
  }
  expected.resize(25);
  expected.push_back("cursor 24 01");
  EXPECT_EQ(DosLines(ReadFile(node + "USAGE.TXT")), expected);
  const std::vector<std::string> usageAttributes = DosLines(ReadFile(node + "USAGEA.TXT"));
  ASSERT_EQ(usageAttributes.size(), 26u);
  EXPECT_EQ(usageAttributes[25], "cursor 24 01");
  for (std::size_t row = 0; row < 25; ++row) {
    SCOPED_TRACE("row " + std::to_string(row + 1));
    const std::string& text = expected[row];
    for (std::size_t column = 0; column < 80; ++column) {
      const std::string attribute = usageAttributes[row].substr(2 * column, 2);
      if (row < 3) {
        EXPECT_EQ(attribute, "70");
      } else if (column >= 2 && column < text.size()) {
        EXPECT_EQ(attribute, "0B") << "column " << column + 1;
      } else {
        EXPECT_EQ(attribute, "07") << "column " << column + 1;
      }
    }
  }
}

// On each kind of adapter: a VGA, a plain CGA (with the retrace wait), an EGA and a Hercules
// card (monochrome, at B000h).
TEST_F(DosBoxTest, ScreensAreDrawnIntoVideoMemory) {
  for (const char* machine : {"svga_s3", "cga", "ega", "hercules"}) {
    SCOPED_TRACE(machine);
    ExpectScreensInVideoMemory(machine);
  }
}

// The DOS platform's calls one by one, as PLATCHK.EXE reports them, where the program's runs
// do not reach: the raw command tail, renaming, setting a length, errors of each kind.
TEST_F(DosBoxTest, PlatformCallsOneByOne) {
  const ScopedTempDir drive;
  fs::create_directories(drive.path() + "/W/SUB");
  fs::copy_file(kDosBinDir + "/tests/PLATCHK.EXE", drive.path() + "/PLATCHK.EXE");
  ASSERT_TRUE(RunDosBox(drive.path(), {"cd \\W", "\\PLATCHK  two  blanks>OUT.TXT"},
                        std::chrono::seconds(60)));
  const std::vector<std::string> expected = {
      "tail: [  two  blanks]",  // as typed: no POSIX joining of arguments
      "program: C:\\PLATCHK.EXE",
      "open for writing: 0/-1",
      "shorten to 5: 0/-1",
      "lengthen to 8: 0/-1",
      "lock: no locking support",  // DOSBox has no SHARE
      "seek past the end: 0/-1 at 100",
      "read there: 0/-1, 0 bytes",
      "close: 0/-1",
      "size: 8",
      "rename to a new name: 0/-1",
      "rename onto a file: 5/-1",  // access denied, and both files stay
      "both still there: 8 5",
      "find a directory: error 2/-1",
      "find in a missing directory: error 3/-1",
      "open a missing file: 2/-1",
      "open with access 3: 12/-1",
      "create in a missing directory: 3/-1",
      "create a directory's name: 2/-1",  // DOSBox's answer; DOS itself says 5, access denied
      "close a closed handle: 6/-1",
      "delete: 0/-1",
      "delete again: 2/-1",
      "make a directory: 0/-1",
      "make it again: 5/-1",  // a directory that exists is refused as access denied
      "make one inside: 0/-1",
      "remove the outer one: 5/-1",  // not empty
      "remove both: 0/-1 0/-1",
      "remove a missing one: 3/-1",
      "screen: 80 x 25",
      "standard output is the screen: no",
      "three ticks later: 3",
  };
  EXPECT_EQ(DosLines(ReadFile(drive.path() + "/W/OUT.TXT")), expected);
}

// DOSBox has no file locking: every lock is refused as unsupported, so a /S run takes the lock
// directory instead, at once, and counts its visit; nothing is left behind.
TEST_F(DosBoxTest, ShareModeWithoutLockingTakesTheLockDirectory) {
  const ScopedTempDir drive;
  fs::create_directories(drive.path() + "/L/NODE1/LOG");
  fs::copy_file(kDosBinDir + "/VS386.EXE", drive.path() + "/L/VS386.EXE");
  WriteFile(drive.path() + "/L/NODE1/DOOR.SYS", DoorSys("COM1:", "Locked Out"));
  WriteFile(drive.path() + "/L/NODE1/LOG/ACTIVITY.001", "10:00:00 Node ready\r\n");
  WriteFile(drive.path() + "/L/VSFORMAT.001", "Uses @VSUSED@\r\n");
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(RunDosBox(drive.path(),
                        {"cd \\L\\NODE1", "..\\VS386 /MARK >MARK.TXT",
                         "..\\VS386 /OOUT.BBS /S >LOCK.TXT", "..\\VS386 /S /RESET >RESET.TXT"},
                        std::chrono::seconds(50)));
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const std::string node = drive.path() + "/L/NODE1/";
  EXPECT_EQ(ReadFile(node + "MARK.TXT"), "");
  EXPECT_EQ(ReadFile(node + "LOCK.TXT"), "");
  EXPECT_EQ(ReadFile(node + "OUT.BBS"), "Uses 1       \r\n");
  EXPECT_EQ(ReadFile(node + "RESET.TXT"), "");  // a restart in share mode takes it too
  EXPECT_EQ(ReadFile(drive.path() + "/L/VS.HST"), std::string(74, '\0'));
  EXPECT_FALSE(testing_support::PathExists(drive.path() + "/L/VS.LCK"));
  std::cout << "the /S runs in DOSBox took " << seconds << " s in all\n";
}

// Every node makes its visits with /S at once: no run says anything, every visit is counted
// (uses and packets down), and no lock directory is left. Prints the seconds per node.
void ExpectEveryVisitCounted(DosBoxNodes& bbs, int nodes, int visits, const std::string& what) {
  std::vector<std::vector<std::string>> batches;
  for (int node = 1; node <= nodes; ++node) batches.push_back(bbs.visits(node, visits));
  std::vector<double> elapsed;
  ASSERT_TRUE(bbs.runAtOnce(batches, elapsed));
  for (int node = 1; node <= nodes; ++node) {
    EXPECT_EQ(ReadFile(bbs.nodeDir(node) + "/RUNS.TXT"), "") << "node " << node;
  }
  const std::vector<int> totals = bbs.totals();
  ASSERT_EQ(totals.size(), 10u);
  EXPECT_EQ(totals[0] + totals[1], nodes * visits);
  EXPECT_EQ(totals[4], nodes * visits);
  EXPECT_FALSE(testing_support::PathExists(bbs.root() + "/L/VS.LCK"));
  std::cout << what << nodes << " DOSBox nodes x " << visits
            << " visits with /S; seconds per node:";
  for (const double seconds : elapsed) std::cout << " " << seconds;
  std::cout << "\n";
}

TEST_F(DosBoxTest, DosBoxNodesAtOnceWithShareModeLoseNoVisit) {
  DosBoxNodes bbs(4);
  ExpectEveryVisitCounted(bbs, 4, 100, "");
}

// A DOSBox killed while it holds the lock directory (made with MD, as the program makes it,
// and held in an endless loop until the timeout kills the DOSBox): the other nodes go on after
// the bound, and every one of their visits counts.
TEST_F(DosBoxTest, ALockLeftByAKilledDosBoxIsBrokenWithinTheBound) {
  constexpr int kNodes = 3;
  constexpr int kVisits = 5;
  DosBoxNodes bbs(kNodes);
  std::thread holder([&] {
    (void)RunDosBox(bbs.root(), {"md \\L\\VS.LCK", "echo held> \\HELD.TXT", ":spin", "goto spin"},
                    std::chrono::seconds(8), "svga_s3", "HOLDER");
  });
  holder.join();
  ASSERT_TRUE(testing_support::PathExists(bbs.root() + "/HELD.TXT"));
  ASSERT_TRUE(fs::is_directory(bbs.root() + "/L/VS.LCK"));
  ExpectEveryVisitCounted(bbs, kNodes, kVisits, "after a killed holder, ");
}

// A DOSBox killed while it broke a stale lock: VS.LCK with its holder's OWNER and the
// breaker's BREAK inside, made with MD as the program makes them. That BREAK is stale after a
// further bound, and the nodes go on after about 40 seconds, every visit counted.
TEST_F(DosBoxTest, ALockLeftByAKilledBreakerIsBrokenWithinTwoBounds) {
  constexpr int kNodes = 2;
  constexpr int kVisits = 3;
  DosBoxNodes bbs(kNodes);
  std::thread breaker([&] {
    (void)RunDosBox(bbs.root(),
                    {"md \\L\\VS.LCK", "echo D0000001> \\L\\VS.LCK\\OWNER", "md \\L\\VS.LCK\\BREAK",
                     "echo held> \\HELD.TXT", ":spin", "goto spin"},
                    std::chrono::seconds(8), "svga_s3", "BREAKER");
  });
  breaker.join();
  ASSERT_TRUE(testing_support::PathExists(bbs.root() + "/HELD.TXT"));
  ASSERT_TRUE(fs::is_directory(bbs.root() + "/L/VS.LCK/BREAK"));
  ExpectEveryVisitCounted(bbs, kNodes, kVisits, "after a killed breaker, ");
}

// The process of the DOSBox that runs the batch on the drive, found by its command line; 0
// when there is none.
pid_t DosBoxRunning(const std::string& drive, const std::string& batch) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string command = ReadFile(entry.path().string() + "/cmdline");
    std::replace(command.begin(), command.end(), '\0', ' ');
    if (command.find(kDosBox) != std::string::npos &&
        command.find("mount c " + drive + " ") != std::string::npos &&
        command.find(" " + batch + ".BAT ") != std::string::npos) {
      return static_cast<pid_t>(std::stoi(name));
    }
  }
  return 0;
}

// A DOSBox stopped (SIGSTOP, as a suspended VM) for 25 seconds in the middle of its visits,
// while two other nodes make theirs: whether it held the lock then (the others break it after
// the bound, and it does its visit again when it goes on) or not, every visit is counted.
TEST_F(DosBoxTest, ADosBoxStoppedPastTheBoundLosesNoVisit) {
  constexpr int kVisits = 4;
  DosBoxNodes bbs(3);
  // Node 1 visits until END.FLG is there, one line in VISITS.TXT for each.
  std::vector<std::string> looping = bbs.visits(1, 1);
  looping.insert(looping.end() - 4, ":again");
  looping.push_back("echo v>>VISITS.TXT");
  // A file made and deleted there lets DOSBox see END.FLG (see visits()).
  looping.push_back("echo x> \\SCAN1.TMP");
  looping.push_back("del \\SCAN1.TMP");
  looping.push_back("if not exist \\END.FLG goto again");
  const std::vector<std::vector<std::string>> batches = {looping, bbs.visits(2, kVisits),
                                                         bbs.visits(3, kVisits)};
  std::vector<double> elapsed;
  bool ran = false;
  std::thread nodes([&] { ran = bbs.runAtOnce(batches, elapsed); });
  for (int poll = 0; poll < 400 && !testing_support::PathExists(bbs.root() + "/GO.FLG"); ++poll) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const pid_t stopped = DosBoxRunning(bbs.root(), "NODE1");
  if (stopped != 0) kill(stopped, SIGSTOP);
  const auto since = std::chrono::steady_clock::now();
  // At least past the bound, and until the other two are done.
  for (int poll = 0; poll < 900; ++poll) {
    const bool othersDone = testing_support::PathExists(bbs.root() + "/NODE2.END") &&
                            testing_support::PathExists(bbs.root() + "/NODE3.END");
    if (othersDone && std::chrono::steady_clock::now() - since > std::chrono::seconds(25)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (stopped != 0) kill(stopped, SIGCONT);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  WriteFile(bbs.root() + "/END.FLG", "end\r\n");
  nodes.join();
  ASSERT_NE(stopped, 0) << "node 1's DOSBox was not found";
  ASSERT_TRUE(ran);
  for (int node = 1; node <= 3; ++node) {
    EXPECT_EQ(ReadFile(bbs.nodeDir(node) + "/RUNS.TXT"), "") << "node " << node;
  }
  const std::string marks = ReadFile(bbs.nodeDir(1) + "/VISITS.TXT");
  const int stoppedVisits = static_cast<int>(std::count(marks.begin(), marks.end(), 'v'));
  const std::vector<int> totals = bbs.totals();
  ASSERT_EQ(totals.size(), 10u);
  EXPECT_EQ(totals[4], stoppedVisits + 2 * kVisits);
  EXPECT_FALSE(testing_support::PathExists(bbs.root() + "/L/VS.LCK"));
  std::cout << "a DOSBox stopped 25 s among its " << stoppedVisits << " visits; seconds per node:";
  for (const double seconds : elapsed) std::cout << " " << seconds;
  std::cout << " (the others wait out the bound when it was stopped holding the lock)\n";
}

}  // namespace

// The DOS release as a sysop gets it: VSTAT10.ZIP holds the programs, the sample formats, the
// manual and the file description under 8.3 names, flat; unpacked into C:\STATS it runs a
// visit of node 1 from the node's directory, as the manual's batch lines do.
TEST_F(DosBoxTest, ReleaseZipUnpackedRunsAVisit) {
  if (kUnzip.empty()) GTEST_SKIP() << "no unzip here (Debian's unzip)";
  const std::string zip = kDosBinDir + "/VSTAT10.ZIP";
  ASSERT_TRUE(testing_support::PathExists(zip));
  std::vector<std::string> wanted = {"FILE_ID.DIZ",  "LICENSE.TXT",  "VS386.EXE", "VSFORMAT.001",
                                     "VSFORMAT.002", "VSFORMAT.003", "VSTAT.TXT"};
  if (testing_support::PathExists(kDosBinDir + "/VSCHECK.EXE")) wanted.push_back("VSCHECK.EXE");
  std::sort(wanted.begin(), wanted.end());
  const ProcessResult listing = RunProcess({kUnzip, "-Z1", zip});
  ASSERT_EQ(listing.exitCode, 0) << listing.err;
  std::vector<std::string> names;
  for (std::size_t start = 0; start < listing.out.size();) {
    const std::size_t end = listing.out.find('\n', start);
    names.push_back(listing.out.substr(start, end - start));
    start = end == std::string::npos ? listing.out.size() : end + 1;
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, wanted);

  const ScopedTempDir drive;
  const ProcessResult unpacked = RunProcess({kUnzip, "-q", zip, "-d", drive.path() + "/STATS"});
  ASSERT_EQ(unpacked.exitCode, 0) << unpacked.err;
  const std::string stats = drive.path() + "/STATS/";
  EXPECT_EQ(ReadFile(stats + "VS386.EXE"), ReadFile(kDosBinDir + "/VS386.EXE"));
  for (const char* format : {"VSFORMAT.001", "VSFORMAT.002", "VSFORMAT.003"}) {
    EXPECT_EQ(ReadFile(stats + format),
              ReadFile(testing_support::SourceFile(std::string("examples/") + format)));
  }
  // The manual is DOS text for an 80-column screen; the description fits a BBS file list.
  const std::string manual = ReadFile(stats + "VSTAT.TXT");
  EXPECT_TRUE(IsDosText(manual));
  for (const std::string& line : DosLines(manual)) EXPECT_LE(line.size(), 80u) << line;
  // The licence is the source tree's, as DOS text.
  std::string license = ReadFile(testing_support::SourceFile("LICENSE"));
  for (std::size_t at = 0; (at = license.find('\n', at)) != std::string::npos; at += 2) {
    license.insert(at, "\r");
  }
  EXPECT_EQ(ReadFile(stats + "LICENSE.TXT"), license);
  const std::string description = ReadFile(stats + "FILE_ID.DIZ");
  EXPECT_TRUE(IsDosText(description));
  EXPECT_LE(DosLines(description).size(), 10u);
  EXPECT_NE(description.find("MIT licence"), std::string::npos);
  for (const std::string& line : DosLines(description)) EXPECT_LE(line.size(), 45u) << line;

  fs::create_directories(drive.path() + "/NODE1");
  const std::string node = drive.path() + "/NODE1/";
  WriteFile(node + "DOOR.SYS", DoorSysText("COM2:", "1", "Zip Caller", "C:\\NODE1\\"));
  WriteFile(node + "ACTIVITY.001", "09:00:00 Vardel mail packet download successful\r\n");
  WriteFile(node + "VISIT.TXT",
            "09:01:02 Vardel mail packet download successful\r\n"
            "09:01:03 17 messages in MAIN\r\n"
            "09:01:04  2 personal messages\r\n"
            "09:03:10 12 line message left in MAIN\r\n"
            "09:03:11 Vardel mail packet upload successful\r\n");
  ASSERT_TRUE(
      RunDosBox(drive.path(),
                {"cd \\NODE1", "C:\\STATS\\VS386 /MARK>MARK.TXT",
                 "copy /b ACTIVITY.001+VISIT.TXT NEW.TMP>NUL", "copy NEW.TMP ACTIVITY.001>NUL",
                 "C:\\STATS\\VS386 /OC:\\NODE1\\VARDEL.BBS /F1>OUT.TXT"},
                std::chrono::seconds(60)));
  EXPECT_EQ(ReadFile(node + "MARK.TXT"), "");
  EXPECT_EQ(ReadFile(node + "OUT.TXT"), "");
  std::vector<int> totals = testing_support::StoredTotals(ReadFile(stats + "VS.HST"));
  ASSERT_EQ(totals.size(), 10u);
  totals[2] = 0;  // the minutes: DOSBox's own clock
  // local, remote, -, local packets, down, up, messages down, left, personal, lines left
  EXPECT_EQ(totals, (std::vector<int>{0, 1, 0, 0, 1, 1, 17, 1, 2, 12}));
  const std::string display = ReadFile(node + "VARDEL.BBS");
  EXPECT_NE(display.find("Zip Caller"), std::string::npos) << display;
  EXPECT_EQ(display.find('@'), std::string::npos) << display;
}

// VSCHECK.EXE checks an installation and two nodes on DOS: each problem one line ending in
// CR LF, return code 1 where something is wrong, and nothing written or created.
TEST_F(DosBoxTest, VscheckFindsWhatIsWrongWithAnInstallationAndItsNodes) {
  const ScopedTempDir drive;
  const std::string stats = drive.path() + "/STATS";
  fs::create_directories(stats);
  fs::create_directories(drive.path() + "/LOGS");
  fs::create_directories(drive.path() + "/NODE1");
  fs::create_directories(drive.path() + "/NODE2");
  fs::copy_file(kDosBinDir + "/VSCHECK.EXE", stats + "/VSCHECK.EXE");
  WriteFile(stats + "/VSFORMAT.001", "Uses @VSUSED@\r\n");
  WriteFile(stats + "/VSFORMAT.003", "Minutes @VSMINS@\r\n");
  WriteFile(stats + "/VS.HST", std::string(50, '\0'));
  WriteFile(stats + "/VSMARKER.002", std::string("\x10\0\0\0\x10\x8c\0\0", 8));
  WriteFile(drive.path() + "/LOGS/ACTIVITY.001", "10:00:00 Node ready\r\n");
  WriteFile(drive.path() + "/NODE1/DOOR.SYS", DoorSysText("COM0:", "1", "Jane Doe", "C:\\LOGS\\"));
  std::string unix = DoorSysText("COM1:", "2", "Unix Caller", "C:\\LOGS\\");
  for (std::size_t at; (at = unix.find("\r\n")) != std::string::npos;) unix.replace(at, 2, "\n");
  WriteFile(drive.path() + "/NODE2/DOOR.SYS", unix);
  ASSERT_TRUE(RunDosBox(
      drive.path(),
      {"C:\\STATS\\VSCHECK>C:\\INST.TXT", "if errorlevel 1 echo 1>C:\\INST.RC",
       "C:\\STATS\\VSCHECK --node C:\\NODE1>C:\\NODE1.TXT", "if errorlevel 1 echo 1>C:\\NODE1.RC",
       "C:\\STATS\\VSCHECK --node C:\\NODE2\\DOOR.SYS>C:\\NODE2.TXT",
       "if errorlevel 1 echo 1>C:\\NODE2.RC", "C:\\STATS\\VSCHECK 1 >C:\\PREVIEW.TXT"},
      std::chrono::seconds(120)));
  // The PC console is 80 columns wide: a longer report line goes on, indented, on the next.
  const auto joined = [](std::string text) {
    for (const std::string& line : DosLines(text)) EXPECT_LE(line.size(), 79u) << line;
    for (std::size_t at; (at = text.find("\r\n    ")) != std::string::npos;) {
      text.replace(at, 6, " ");
    }
    return text;
  };
  const std::string installation = joined(ReadFile(drive.path() + "/INST.TXT"));
  const std::string node1 = joined(ReadFile(drive.path() + "/NODE1.TXT"));
  const std::string node2 = joined(ReadFile(drive.path() + "/NODE2.TXT"));
  for (const std::string said :
       {"Installation in C:\\STATS\\:\r\n",
        "  PROBLEM: VS.HST is 50 bytes, shorter than its 74-byte record",
        "  PROBLEM: node 002 has a visit that never ended: C:\\STATS\\VSMARKER.002 was left by a "
        "/MARK at 09:57:36",
        "  PROBLEM: VSFORMAT.003 comes after the missing VSFORMAT.002"}) {
    EXPECT_NE(installation.find(said), std::string::npos) << said << "\n" << installation;
  }
  for (const std::string said :
       {"  ok: line 1 \"COM0:\": a local call (port 0)\r\n", "  ok: line 4 \"1\": node 001\r\n",
        "the caller is \"Jane Doe\"",
        "  ok: line 34 \"C:\\LOGS\\\": the activity log is C:\\LOGS\\ACTIVITY.001\r\n",
        "  ok: the activity log exists (21 bytes) and is readable\r\n"}) {
    EXPECT_NE(node1.find(said), std::string::npos) << said << "\n" << node1;
  }
  EXPECT_EQ(node1.find("PROBLEM"), std::string::npos) << node1;
  EXPECT_NE(node2.find("  PROBLEM: C:\\NODE2\\DOOR.SYS ends 34 lines in LF alone, which DOS does "
                       "not end a line at"),
            std::string::npos)
      << node2;
  for (const std::string* text : {&installation, &node1, &node2}) {
    std::size_t lineFeeds = 0;
    std::size_t crLfs = 0;
    for (std::size_t at = 0; at < text->size(); ++at) {
      if ((*text)[at] != '\n') continue;
      ++lineFeeds;
      if (at > 0 && (*text)[at - 1] == '\r') ++crLfs;
    }
    EXPECT_GT(lineFeeds, 3u) << *text;
    EXPECT_EQ(crLfs, lineFeeds) << "every line ends in CR LF:\n" << *text;
  }
  // The shell makes the file of a redirection on an IF line whether or not the condition
  // holds; only the echo writes into it.
  EXPECT_EQ(ReadFile(drive.path() + "/INST.RC"), "1\r\n");
  EXPECT_EQ(ReadFile(drive.path() + "/NODE1.RC"), "");
  EXPECT_EQ(ReadFile(drive.path() + "/NODE2.RC"), "1\r\n");
  // The format is checked; the preview (the expanded format's bytes, as the PC console shows
  // them) is in a build that leaves checks out for it.
  const std::string preview = ReadFile(drive.path() + "/PREVIEW.TXT");
  EXPECT_NE(preview.find("C:\\STATS\\VSFORMAT.001: no problems\r\n"), std::string::npos) << preview;
  if (preview.find(" with ") != std::string::npos) {
    EXPECT_NE(preview.find(":\r\nUses 42      \r\n\r\nC:\\STATS\\VSFORMAT.001: no problems\r\n"),
              std::string::npos)
        << preview;
  }
  // It only looked: no history made whole, no marker taken.
  EXPECT_EQ(ReadFile(stats + "/VS.HST"), std::string(50, '\0'));
  EXPECT_TRUE(fs::exists(stats + "/VSMARKER.002"));
}

// What the manual tells a sysop to type, as DOSBox runs it: ECHO.> makes a new node's log
// (TYPE NUL > never ends there), and "/RESET >NUL" resets, since DOSBox's shell drops the
// blank before the redirection that DOS's COMMAND.COM would keep.
TEST_F(DosBoxTest, TheManualsLinesForANewLogAndAQuietResetWork) {
  const ScopedTempDir drive;
  const std::string stats = drive.path() + "/STATS/";
  const std::string node = drive.path() + "/NODE1/";
  fs::create_directories(stats);
  fs::create_directories(node);
  fs::create_directories(drive.path() + "/LOGS");
  fs::copy_file(kDosBinDir + "/VS386.EXE", stats + "VS386.EXE");
  WriteFile(stats + "VSFORMAT.001", "@VSUSED@ @VSPCDN@\r\n");
  WriteFile(node + "DOOR.SYS", DoorSysText("COM2:", "1", "New Node", "C:\\LOGS\\"));
  WriteFile(node + "VISIT.TXT", "09:01:02 Vardel mail packet download successful\r\n");
  ASSERT_TRUE(RunDosBox(
      drive.path(),
      {"ECHO.>C:\\LOGS\\ACTIVITY.001", "cd \\NODE1", "C:\\STATS\\VS386 /MARK>MARK.TXT",
       "TYPE VISIT.TXT>>C:\\LOGS\\ACTIVITY.001", "C:\\STATS\\VS386 /OC:\\NODE1\\OUT.BBS>OUT.TXT"},
      std::chrono::seconds(60)));
  EXPECT_EQ(ReadFile(drive.path() + "/LOGS/ACTIVITY.001"),
            "\r\n09:01:02 Vardel mail packet download successful\r\n");
  EXPECT_EQ(ReadFile(node + "MARK.TXT"), "");
  EXPECT_EQ(ReadFile(node + "OUT.TXT"), "");
  EXPECT_EQ(ReadFile(node + "OUT.BBS"), "1        1       \r\n");

  ASSERT_TRUE(RunDosBox(drive.path(), {"cd \\NODE1", "C:\\STATS\\VS386 /RESET >NUL"},
                        std::chrono::seconds(60)));
  EXPECT_EQ(testing_support::StoredTotals(ReadFile(stats + "VS.HST")), std::vector<int>(10, 0));
}
