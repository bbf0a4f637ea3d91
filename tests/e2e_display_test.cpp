// End to end: from DOOR.SYS and a real activity log to the exact bytes of the display file,
// with libfaketime fixing the dates and times.

#include <gtest/gtest.h>

#include <regex>

#include "tests/bbs_fixture.h"

using namespace testing_support;

namespace {

std::string outputArg(const Bbs& bbs, const std::string& name = "OUT.BBS") {
  return "/O" + DosPath(bbs.nodeDir(1) + "/" + name);
}

std::string display(const Bbs& bbs, const std::string& name = "OUT.BBS") {
  return ReadFile(bbs.nodeDir(1) + "/" + name);
}

// The format number stored in the history.
int storedFormat(const Bbs& bbs) {
  const std::string history = ReadFile(bbs.historyPath());
  // Bytes 72 and 73 hold the number low byte first, so 0x0C 0x00 reads as 12. The casts keep a
  // byte of 0x80 or more from being sign-extended into the result. A history shorter than 74 bytes
  // gives -1, which no step expects.
  return history.size() < 74 ? -1
                             : static_cast<unsigned char>(history[72]) |
                                   (static_cast<unsigned char>(history[73]) << 8);
}

// One framed visit: /MARK at markTime, the session appended, /O at outTime.
void visit(const Bbs& bbs, const std::string& markTime, const DoorSession& session,
           const std::string& outTime, const std::vector<std::string>& extra = {}) {
  // The helpers take a const Bbs, but run and appendLog are called through a non-const one. The
  // cast is legal because each test here declares its Bbs non-const; a Bbs defined const must not
  // be passed in.
  Bbs& b = const_cast<Bbs&>(bbs);
  // Without libfaketime the runs take the real time: only the exact-bytes test needs it.
  const bool faked = !FaketimeLibrary().empty();
  // The mark has to come before the append: only what the log gains after /MARK belongs to the
  // visit.
  const ProcessResult mark = b.run(1, {"/MARK"}, "VS88", faked ? markTime : "");
  // A failed ASSERT returns from this helper only, not from the test that called it. A test that
  // must not go on after a failed visit wraps the call in ASSERT_NO_FATAL_FAILURE.
  ASSERT_EQ(mark.exitCode, 0) << mark.err;
  b.appendLog(1, DoorSessionLog(session));
  std::vector<std::string> args = {outputArg(bbs)};
  args.insert(args.end(), extra.begin(), extra.end());
  const ProcessResult out = b.run(1, args, "VS88", faked ? outTime : "");
  ASSERT_EQ(out.exitCode, 0);
  // The program exits with 0 even after a fatal report, so the exit code alone would miss a
  // failure; an empty standard error is the real check.
  ASSERT_EQ(out.err, "");
}

}  // namespace

TEST(EndToEndDisplay, EveryMacroFromDoorSysAndLogToTheExactBytes) {
  if (FaketimeLibrary().empty())
    GTEST_SKIP() << "needs libfaketime (not usable in sanitized builds)";
  Bbs bbs;
  bbs.addNode(1, "Sue Ellen Parker", false);
  // The template also covers macros in lower and mixed case, a blank line and a last line without
  // CR LF, which the display file is expected to end with one.
  const std::string format =
      "Since @STARTD@ to @ENDATE@ at @TIMENW@|\r\n"
      "[@VS-LEFT-PREVIOUSUSERFULLNAME@]\r\n"
      "[@VSCENTERPREVIOUSUSERFULLNAME@]\r\n"
      "[@VS-RIGHTPREVIOUSUSERFULLNAME@]\r\n"
      "@VSUSED@|@VSUSEL@|@VSUSEO@|@VSMINS@|@VSHRSS@\r\n"
      "@VSPCDN@|@VSPCUP@|@VSMGDN@|@VSMGUP@|@VSPERS@\r\n"
      "@vsavgm@|@VsAvGh@|@VSAVGL@|@VSAVGU@|@VSAVGD@\r\n"
      "\r\n"
      "no macro, last line without CR LF";
  bbs.writeFormat(1, format);
  // The visit crosses midnight: 23:10:00 to 01:15:42 is 125 minutes and 42 seconds, shown as 125
  // minutes and 2 hours. Downloads show 2 + 1 created = 3, and uploads 1 + 1 local = 2.
  visit(bbs, "@1992-03-15 23:10:00",
        {.downloads = 2,
         .created = 1,
         .uploads = 1,
         .localUploads = 1,
         .messagesIn = 9,
         .personal = 2,
         .messagesLeft = 3,
         .linesPerMessage = 12},
        "@1992-03-16 01:15:42");
  // The history holds this run, and the day it started: 16 March 1992.
  const std::string history = ReadFile(bbs.historyPath());
  // This must stop the test on a short history, because substr throws when its start lies past the
  // end.
  ASSERT_EQ(history.size(), 74u);
  // The stored day is that of the /O run, not of the mark on the 15th.
  EXPECT_EQ(history.substr(70, 2), "\x6B\x11");
  EXPECT_EQ(display(bbs),
            "Since 03-16-92 to 03-16-92 at 01:15:42|\r\n"
            "[Sue Ellen Parker              ]\r\n"
            "[       Sue Ellen Parker       ]\r\n"
            "[              Sue Ellen Parker]\r\n"
            "1       |0       |1       |125     |2       \r\n"
            "3       |2       |9       |3       |2       \r\n"
            "125     |2       |12      |1       |4       \r\n"
            "\r\n"
            "no macro, last line without CR LF\r\n");

  // A second visit on a later day keeps the start day and adds to the totals.
  visit(bbs, "@1993-01-02 10:00:00", {.downloads = 1, .messagesIn = 7}, "@1993-01-02 10:30:59",
        {"/F1"});
  // Seconds are dropped for each visit before adding: 125:42 and 30:59 give 125 + 30 = 155
  // minutes, where adding the full times first would give 156. The 155 minutes then show as 2
  // whole hours.
  const std::string second = display(bbs);
  EXPECT_EQ(second.substr(0, 41), "Since 03-16-92 to 01-02-93 at 10:30:59|\r\n");
  EXPECT_NE(second.find("2       |0       |2       |155     |2       \r\n"), std::string::npos);
}

TEST(EndToEndDisplay, RotationForcedFormatsAndTheStoredNumber) {
  Bbs bbs;
  bbs.addNode(1);
  // The gaps at 4 and 6 are deliberate: they are where the rotation has to fall back to 001.
  for (const int number : {0, 1, 2, 3, 5, 12}) {
    bbs.writeFormat(number, "format " + std::to_string(number) + "\r\n");
  }
  struct Step {
    std::vector<std::string> extra;
    std::string shown;
    int stored;
  };
  // The steps share one history, so each expected number depends on the step before it, and they
  // cannot be reordered or dropped singly. The first run shows 001 because a new history is all
  // zeros and the rotation goes from 0 to 1.
  const std::vector<Step> steps = {
      {{}, "format 1", 1},          {{}, "format 2", 2}, {{}, "format 3", 3},
      {{}, "format 1", 1},           // 004 is missing: back to 001, even though 005 exists
      {{"/F5"}, "format 5", 5},      // forced, and the rotation goes on from it
      {{}, "format 1", 1},           // 006 is missing
      {{"/F12X"}, "format 12", 12},  // 12X reads as 12
      {{"/F0AB"}, "format 0", 0},    // 0AB reads as 0
      {{}, "format 1", 1},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE("run " + std::to_string(i + 1));
    visit(bbs, "@1994-06-15 18:00:00", {}, "@1994-06-15 18:05:00", steps[i].extra);
    EXPECT_EQ(display(bbs), steps[i].shown + "\r\n");
    // The number stored is that of the format really shown, so after a fall-back it is 1 and not
    // the missing number.
    EXPECT_EQ(storedFormat(bbs), steps[i].stored);
  }
}

TEST(EndToEndDisplay, AfterNineHundredNinetyNineComesZero) {
  Bbs bbs;
  bbs.addNode(1);
  bbs.writeFormat(999, "nine nine nine\r\n");
  bbs.writeFormat(0, "zero\r\n");
  // With 001 present, a fall-back for a missing format would show "one". Seeing "zero" therefore
  // proves that 999 wraps to 0.
  bbs.writeFormat(1, "one\r\n");
  visit(bbs, "@1994-06-15 18:00:00", {}, "@1994-06-15 18:05:00", {"/F999"});
  visit(bbs, "@1994-06-15 18:10:00", {}, "@1994-06-15 18:15:00");
  EXPECT_EQ(display(bbs), "zero\r\n");
  EXPECT_EQ(storedFormat(bbs), 0);
  visit(bbs, "@1994-06-15 18:20:00", {}, "@1994-06-15 18:25:00");
  EXPECT_EQ(display(bbs), "one\r\n");
}

TEST(EndToEndDisplay, EmptyTemplateGivesAnEmptyDisplayFileAndShorterReplacesLonger) {
  Bbs bbs;
  bbs.addNode(1);
  bbs.writeFormat(1, CrLf(std::vector<std::string>(10, "a long display line")));
  visit(bbs, "@1994-06-15 18:00:00", {}, "@1994-06-15 18:05:00");
  EXPECT_EQ(display(bbs), CrLf(std::vector<std::string>(10, "a long display line")));
  // Format 001 can be rewritten for each visit because 002 does not exist, so the rotation returns
  // to 001. The new display is 21 bytes against 210 before, so any tail left from the old file
  // would show. Its bare LF line ends must come out as CR LF.
  bbs.writeFormat(1, "three\nlinux\nlines\n");
  visit(bbs, "@1994-06-15 18:10:00", {}, "@1994-06-15 18:15:00");
  EXPECT_EQ(display(bbs), "three\r\nlinux\r\nlines\r\n");
  bbs.writeFormat(1, "");
  visit(bbs, "@1994-06-15 18:20:00", {}, "@1994-06-15 18:25:00");
  EXPECT_TRUE(PathExists(bbs.nodeDir(1) + "/OUT.BBS"));
  EXPECT_EQ(display(bbs), "");
}

TEST(EndToEndDisplay, FailuresLeaveWhatEarlierStepsWrote) {
  struct Case {
    const char* label;
    std::string format;  // VSFORMAT.001; empty: none
    std::string outputName;
    std::string message;  // expected in the fatal report
    bool historyUpdated;
  };
  const std::vector<Case> cases = {
      {"missing format", "", "OUT.BBS", "Error opening [", true},
      {"format with a line of 1024", std::string(1024, 'x') + "\r\n", "OUT.BBS", "Error reading [",
       true},
      {"display file in a missing directory", "fine\r\n", "NODIR\\OUT.BBS", "Error Creating [",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Bbs bbs;
    bbs.addNode(1);
    // No file is written for an empty text, so that case meets a missing template and not an empty
    // one.
    if (!c.format.empty()) bbs.writeFormat(1, c.format);
    WriteFile(bbs.nodeDir(1) + "/OUT.BBS", "previous display\r\n");
    ASSERT_EQ(bbs.run(1, {"/MARK"}).exitCode, 0);
    bbs.appendLog(1, DoorSessionLog({.downloads = 3}));
    // The output name is joined after DosPath, with its own backslash, so that NODIR\OUT.BBS
    // reaches the program as written.
    const ProcessResult out = bbs.run(1, {"/O" + DosPath(bbs.nodeDir(1)) + "\\" + c.outputName});
    EXPECT_EQ(out.exitCode, 0);
    EXPECT_NE(out.err.find(c.message), std::string::npos) << out.err;
    // The totals are saved and the marker is removed even though the display fails. A repeated /O
    // run therefore has no marker left and cannot count the same visit twice.
    EXPECT_EQ(StoredTotals(ReadFile(bbs.historyPath()))[4], c.historyUpdated ? 3 : 0);
    EXPECT_FALSE(PathExists(bbs.markerPath(1)));
    EXPECT_EQ(display(bbs), "previous display\r\n");
  }
}

TEST(EndToEndSampleFormats, EveryMacroIsUsedAndEveryLineKeepsItsWidth) {
  std::string all;
  for (const char* name : {"VSFORMAT.001", "VSFORMAT.002", "VSFORMAT.003"}) {
    const std::string format = ReadFile(SourceFile(std::string("examples/") + name));
    ASSERT_FALSE(format.empty()) << name;
    all += format;
    Bbs bbs;
    bbs.addNode(1, "Kim Park");
    bbs.writeFormat(1, format);
    ASSERT_EQ(bbs.run(1, {"/MARK"}).exitCode, 0);
    bbs.appendLog(1,
                  DoorSessionLog(
                      {.downloads = 2, .messagesIn = 30, .messagesLeft = 1, .linesPerMessage = 9}));
    ASSERT_EQ(bbs.run(1, {outputArg(bbs)}).err, "");
    const std::string shown = display(bbs);
    // Equal sizes also require the samples to use CR LF throughout, since a bare LF would grow by
    // one byte in the display.
    EXPECT_EQ(shown.size(), format.size()) << name;  // every value exactly as wide as its macro
    EXPECT_EQ(shown.find('@'), std::string::npos) << name;
  }
  // The macros may be spread over the three samples, as only their joined text is searched. This
  // search is case-sensitive, unlike the program, so each macro must appear in capitals at least
  // once.
  for (const char* macro : {"@STARTD@",
                            "@ENDATE@",
                            "@VS-LEFT-PREVIOUSUSERFULLNAME@",
                            "@VSCENTERPREVIOUSUSERFULLNAME@",
                            "@VS-RIGHTPREVIOUSUSERFULLNAME@",
                            "@VSUSED@",
                            "@VSUSEL@",
                            "@VSUSEO@",
                            "@VSMINS@",
                            "@VSHRSS@",
                            "@VSPCDN@",
                            "@VSPCUP@",
                            "@VSMGDN@",
                            "@VSMGUP@",
                            "@VSPERS@",
                            "@VSAVGM@",
                            "@VSAVGH@",
                            "@VSAVGL@",
                            "@VSAVGU@",
                            "@VSAVGD@",
                            "@TIMENW@"}) {
    EXPECT_NE(all.find(macro), std::string::npos) << macro;
  }
}

// A caller's name reaches later callers only as text: each control byte a blank before the
// trim, code page 437 bytes kept, the three renderings 30 wide and aligned. The template's own
// ANSI codes beside it pass untouched.
TEST(EndToEndDisplay, ACallersNameIsTextBesideTheTemplatesOwnCodes) {
  const std::string esc = "\x1b";
  const std::string format = esc + "[1;33m[@VS-LEFT-PREVIOUSUSERFULLNAME@]" + esc + "[0m\r\n" +
                             "[@VSCENTERPREVIOUSUSERFULLNAME@]\r\n" +
                             "[@VS-RIGHTPREVIOUSUSERFULLNAME@]\r\n" + esc + "[2J@VSUSED@\r\n";
  struct Case {
    const char* label;
    std::string name;     // line 10 of DOOR.SYS
    std::string trimmed;  // the name as the display shows it
  };
  // The NUL case gives its length, 12, because a plain literal would end at the NUL. The DEL case
  // is split into two literals because the E of "Eve" is a hex digit and would be read as part of
  // \x7f.
  const std::vector<Case> cases = {
      {"an ANSI bomb", "EVIL" + esc + "[2J" + esc + "[0;68;\"DEL *.*\";13p",
       "EVIL [2J [0;68;\"DEL *.*\";13p"},
      {"private sequences", esc + "[>4;2mAnn" + esc + "[?4m", "[>4;2mAnn [?4m"},
      {"BEL and NUL in the middle", std::string("Bell\x07Nul\0Bob", 12), "Bell Nul Bob"},
      {"backspace and DEL",
       "Ann\x08\x08\x7f"
       "Eve",
       "Ann   Eve"},
      {"code page 437 letters kept", "J\x81rgen M\x94ller", "J\x81rgen M\x94ller"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Bbs bbs;
    bbs.addNode(1, c.name);
    bbs.writeFormat(1, format);
    ASSERT_NO_FATAL_FAILURE(visit(bbs, "", DoorSession{}, ""));
    // A trimmed name must stay within 30 characters, or this unsigned subtraction wraps to a huge
    // count. The longest here has 28.
    const std::string field = c.trimmed + std::string(30 - c.trimmed.size(), ' ');
    // When the blanks are odd in number, the extra one goes to the right: a 9-character name
    // leaves 21, so 10 before and 11 after.
    const std::size_t before = (30 - c.trimmed.size()) / 2;
    const std::string centred =
        std::string(before, ' ') + c.trimmed + std::string(30 - c.trimmed.size() - before, ' ');
    const std::string right = std::string(30 - c.trimmed.size(), ' ') + c.trimmed;
    EXPECT_EQ(display(bbs), esc + "[1;33m[" + field + "]" + esc + "[0m\r\n[" + centred + "]\r\n[" +
                                right + "]\r\n" + esc + "[2J1       \r\n");
    // The history already holds the cleaned, left-aligned name, so control bytes are gone before
    // any later run reads it.
    EXPECT_EQ(ReadFile(bbs.historyPath()).substr(40, 30), field);
  }
}

// The name is copied before the macros after it are looked for, so a name holding a macro's
// text shows that macro's value, as it always has.
TEST(EndToEndDisplay, ANameHoldingAMacroShowsItsValue) {
  Bbs bbs;
  bbs.addNode(1, "@VSUSED@ Fan\x1b[2J");
  bbs.writeFormat(1, "[@VS-LEFT-PREVIOUSUSERFULLNAME@]\r\n");
  ASSERT_NO_FATAL_FAILURE(visit(bbs, "", DoorSession{}, ""));
  // The macro's value is 8 wide like the macro itself, so the field stays 30 wide: 8 + 4 for "
  // Fan" + 4 for the blanked ESC and "[2J" + 14 blanks.
  EXPECT_EQ(display(bbs), "[1        Fan [2J" + std::string(14, ' ') + "]\r\n");
}
