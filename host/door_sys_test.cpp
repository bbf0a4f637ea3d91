#include "host/door_sys.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/text.h"
#include "tests/test_support.h"

using namespace testing_support;

namespace {

struct DoorRun {
  StageResult result;
  DoorSys door;
};

DoorRun readFrom(const std::string& doorSysBytes) {
  ScopedTempDir dir;
  WriteFile(dir.file("DOOR.SYS"), doorSysBytes);
  ScopedCurrentDir here(dir.path());
  DoorRun run;
  run.result = readDoorSys(run.door);
  return run;
}

std::vector<std::string> standardLines() {
  std::vector<std::string> lines(34);
  for (int i = 0; i < 34; ++i) lines[i] = "LINE " + std::to_string(i + 1);
  lines[0] = "COM1:";
  lines[3] = "1";
  lines[9] = "John Q Caller";
  lines[33] = "C:\\WC30\\";
  return lines;
}

}  // namespace

TEST(DoorSysTest, KeptLinesBecomeTheRunsFacts) {
  struct Case {
    const char* label;
    int line;  // 1-based line replaced
    std::string text;
    std::int32_t localUses;
    std::string nodeExt;
    std::string callerName;
    std::string logDir;
  };
  const std::string name30 = "Abcdefghij Klmnopqrst Uvwxyzab";
  const std::vector<Case> cases = {
      {"COM0: is a local call", 1, "COM0:", 1, "001", "John Q Caller", "C:\\WC30\\"},
      {"COM1: is a remote call", 1, "COM1:", 0, "001", "John Q Caller", "C:\\WC30\\"},
      {"a port line shorter than four is remote", 1, "CO0", 0, "001", "John Q Caller",
       "C:\\WC30\\"},
      {"the port digit counts after trimming", 1, "  COM0:  ", 1, "001", "John Q Caller",
       "C:\\WC30\\"},
      {"node 12", 4, "12", 0, "012", "John Q Caller", "C:\\WC30\\"},
      {"node 1234 keeps its last three", 4, "1234", 0, "234", "John Q Caller", "C:\\WC30\\"},
      {"an empty node line", 4, "", 0, "000", "John Q Caller", "C:\\WC30\\"},
      {"a node surrounded by blanks", 4, "  7  ", 0, "007", "John Q Caller", "C:\\WC30\\"},
      {"a node line with NULs at its ends", 4,
       std::string("\0"
                   "5\0",
                   3),
       0, "005", "John Q Caller", "C:\\WC30\\"},
      {"a 35-character name keeps 30", 10, name30 + "12345", 0, "001", name30, "C:\\WC30\\"},
      {"a log directory without final backslash", 34, "C:\\WC30", 0, "001", "John Q Caller",
       "C:\\WC30"},
      {"a tab in the log directory stays", 34, "\tC:\\X\\ ", 0, "001", "John Q Caller",
       "\tC:\\X\\"},
      {"a kept line of 79 characters", 34, std::string(79, 'D'), 0, "001", "John Q Caller",
       std::string(79, 'D')},
      {"a final Ctrl-Z is dropped", 10, "Mary\x1a", 0, "001", "Mary", "C:\\WC30\\"},
      {"a skipped line of 500 characters", 2, std::string(500, 'S'), 0, "001", "John Q Caller",
       "C:\\WC30\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> lines = standardLines();
    lines[c.line - 1] = c.text;
    const DoorRun run = readFrom(CrLf(lines));
    ASSERT_FALSE(run.result) << run.result->message;
    EXPECT_EQ(run.door.localUses, c.localUses);
    EXPECT_EQ(run.door.remoteUses, 1 - c.localUses);
    EXPECT_EQ(run.door.nodeExt, c.nodeExt);
    EXPECT_EQ(run.door.callerName, LeftText(c.callerName + std::string(30, ' '), 30));
    EXPECT_EQ(run.door.logDir, c.logDir);
  }
}

TEST(DoorSysTest, NameIsFilledWithBlanksToThirty) {
  std::vector<std::string> lines = standardLines();
  lines[9] = "Jane Doe";
  const DoorRun run = readFrom(CrLf(lines));
  ASSERT_FALSE(run.result);
  EXPECT_EQ(run.door.callerName, "Jane Doe" + std::string(22, ' '));
}

TEST(DoorSysTest, LastLineWithoutLineEndAndLinuxLineEndsAreRead) {
  std::string crlf = CrLf(standardLines());
  crlf.resize(crlf.size() - 2);  // line 34 without CR LF
  const DoorRun unterminated = readFrom(crlf);
  ASSERT_FALSE(unterminated.result);
  EXPECT_EQ(unterminated.door.logDir, "C:\\WC30\\");

  std::string lf;
  for (const std::string& line : standardLines()) lf += line + "\n";
  const DoorRun linux = readFrom(lf);
  ASSERT_FALSE(linux.result);
  EXPECT_EQ(linux.door.nodeExt, "001");
  EXPECT_EQ(linux.door.logDir, "C:\\WC30\\");
}

TEST(DoorSysTest, FailuresAreReportedWithTheirCodes) {
  struct Case {
    const char* label;
    std::string bytes;
    std::string message;
    std::int16_t code;
  };
  std::vector<std::string> longKept = standardLines();
  longKept[3] = std::string(80, '9');
  std::vector<std::string> shortFile = standardLines();
  shortFile.resize(33);
  const std::vector<Case> cases = {
      {"33 lines", CrLf(shortFile), "[ DOOR.SYS ] ", 62},
      {"an empty file", "", "[ DOOR.SYS ] ", 62},
      {"a kept line of 80 characters", CrLf(longKept), "[ DOOR.SYS ] ", 83},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const DoorRun run = readFrom(c.bytes);
    ASSERT_TRUE(run.result);
    EXPECT_EQ(run.result->message, c.message);
    EXPECT_EQ(run.result->code, c.code);
  }
}

TEST(DoorSysTest, MissingFileIsReportedAlone) {
  ScopedTempDir dir;
  ScopedCurrentDir here(dir.path());
  DoorSys door;
  const StageResult result = readDoorSys(door);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->message, "DOOR.SYS does not exist.");
  EXPECT_EQ(result->code, -1);
}

TEST(DoorSysTest, FoundThroughALowerCaseName) {
  ScopedTempDir dir;
  WriteFile(dir.file("door.sys"), CrLf(standardLines()));
  ScopedCurrentDir here(dir.path());
  DoorSys door;
  EXPECT_FALSE(readDoorSys(door));
  EXPECT_EQ(door.nodeExt, "001");
}

// The name a caller typed at sign-up is text: each control byte is a blank before the name
// is trimmed and cut, code page 437 bytes stay.
TEST(DoorSysTest, ControlBytesOfTheNameBecomeBlanks) {
  struct Case {
    const char* label;
    std::string nameLine;
    std::string callerName;  // before the blank fill to 30
  };
  const std::string esc = "\x1b";
  const std::vector<Case> cases = {
      {"a clear-screen and a key redefinition",
       "EVIL" + esc + "[2J" + esc + "[0;68;\"DEL *.*\";13p", "EVIL [2J [0;68;\"DEL *.*\";13p"},
      {"a colour code", esc + "[1;31mRed" + esc + "[0m", "[1;31mRed [0m"},
      {"a private sequence", "Ann" + esc + "[>4;2m", "Ann [>4;2m"},
      {"BEL", "Bell\x07Ringer\x07", "Bell Ringer"},
      {"NUL in the middle", std::string("Nul\0Inside", 10), "Nul Inside"},
      {"backspaces",
       "Bob\x08\x08\x08"
       "Eve",
       "Bob   Eve"},
      {"DEL",
       "Del\x7f"
       "ete",
       "Del ete"},
      {"a tab", "\tTab\tName\t", "Tab Name"},
      {"control bytes count toward the 30 before the cut",
       std::string(25, 'A') + "\x1b\x1b\x1b\x1b\x1b"
                              "BCDEF",
       std::string(25, 'A')},
      {"code page 437 letters and drawing stay", "J\x81rgen M\x94ller \xc9\xcd\xbb",
       "J\x81rgen M\x94ller \xc9\xcd\xbb"},
      {"a name of control bytes only", "\x1b\x07\x01", ""},
      {"a name holding a macro stays as typed", "@VSUSED@ Fan", "@VSUSED@ Fan"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> lines = standardLines();
    lines[9] = c.nameLine;
    const DoorRun run = readFrom(CrLf(lines));
    ASSERT_FALSE(run.result) << run.result->message;
    EXPECT_EQ(run.door.callerName, LeftText(c.callerName + std::string(30, ' '), 30));
    EXPECT_FALSE(HasControlBytes(run.door.callerName));
    EXPECT_EQ(run.door.logDir, "C:\\WC30\\");
  }
}

// A CR alone ends line 10 where it stands and takes the byte after it, as every line end
// does: the rest of the name becomes line 11, and every later line moves down by one.
TEST(DoorSysTest, LoneCrInTheNameEndsTheLine) {
  std::vector<std::string> lines = standardLines();
  lines[9] = "Jo\rhn Smith";
  const DoorRun run = readFrom(CrLf(lines));
  ASSERT_FALSE(run.result) << run.result->message;
  EXPECT_EQ(run.door.callerName, "Jo" + std::string(28, ' '));
  EXPECT_EQ(run.door.logDir, "LINE 33");
}

// Skipped lines are read in pieces of a fixed size, so what follows line 34 costs nothing and
// a skipped line may be far longer than the pieces.
TEST(DoorSysTest, SkippedLinesOfAnyLengthAndAHugeTail) {
  std::vector<std::string> lines = standardLines();
  lines[1] = std::string(70000, 'x');
  lines[20] = std::string(127, 'y') + "\r";  // a CR LF across the end of a piece
  std::string bytes = CrLf(lines) + std::string(1 << 20, '\0');
  const DoorRun run = readFrom(bytes);
  ASSERT_FALSE(run.result) << run.result->message;
  EXPECT_EQ(run.door.nodeExt, "001");
  EXPECT_EQ(run.door.callerName, LeftText("John Q Caller" + std::string(30, ' '), 30));
}
