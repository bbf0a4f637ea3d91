// Faults on the real executables: full disks, read-only and damaged files, missing
// directories, odd DOOR.SYS files, logs changed behind the program's back, odd templates, and
// names that are no regular files (FIFOs, links to devices), which must never make a run wait.
// Every case checks the report on row 25 (standard error, as it is not a terminal), the return
// code, and what is left on disk: the history unchanged or completely updated, the marker kept
// or used up, and a display file the run had not reached untouched.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "support/text.h"
#include "tests/bbs_fixture.h"
#include "tests/screen_texts.h"

using namespace testing_support;

namespace {

constexpr int kNode = 1;
const char kCaller[] = "Ann Caller";
const char kFormat[] =
    "Used @VSUSED@ Down @VSPCDN@ Up @VSPCUP@\r\nCaller @VS-LEFT-PREVIOUSUSERFULLNAME@\r\n";
const char kOldDisplay[] = "OLD DISPLAY\r\n";

// The session before the case's run (already counted) and the one the case's run counts.
const DoorSession kEarlierSession = {.downloads = 1, .messagesIn = 3};
const DoorSession kSession = {.downloads = 2,
                              .created = 1,
                              .uploads = 3,
                              .localUploads = 1,
                              .messagesIn = 9,
                              .personal = 2,
                              .messagesLeft = 2,
                              .linesPerMessage = 10};
// What kSession adds to the ten totals, the remote use included.
const std::vector<int> kSessionTotals = {0, 1, 0, 1, 2, 4, 9, 2, 2, 20};

// Other: the case's own check looks at it.
enum class History { Unchanged, Updated, Other };
enum class Marker { Kept, UsedUp, Other };
enum class Display { Untouched, Written, Other };

// A BBS with one node that has had one counted session, then a new mark and a new session;
// the display file holds an old display.
struct Scene {
  Bbs bbs;
  std::string historyBefore;            // just before the case's run
  std::int32_t runFrom = 0, runTo = 0;  // the local time of day around the run, in seconds
  std::string displayPath() const { return bbs.nodeDir(kNode) + "/OUT.BBS"; }
  std::string doorSysPath() const { return bbs.nodeDir(kNode) + "/DOOR.SYS"; }
  std::string formatPath() const { return bbs.programDir() + "/VSFORMAT.001"; }
};

// Placeholders in the case's texts: {prog} the program directory with its "/", {log} the
// log directory with its "/", {node} the node directory in DOS form.
std::string Expand(const Scene& scene, std::string text) {
  const std::vector<std::pair<std::string, std::string>> names = {
      {"{prog}", scene.bbs.programDir() + "/"},
      {"{log}", scene.bbs.nodeDir(kNode) + "/log/"},
      {"{node}", UpperText(DosPath(scene.bbs.nodeDir(kNode)))},
  };
  for (const auto& [placeholder, value] : names) {
    for (std::size_t at; (at = text.find(placeholder)) != std::string::npos;) {
      text.replace(at, placeholder.size(), value);
    }
  }
  return text;
}

struct FaultCase {
  std::string label;
  std::function<void(Scene&)> setup;  // the fault, made after the scene is ready
  std::vector<std::string> args;      // placeholders allowed
  std::string report;                 // the report text; empty for a run that succeeds
  History history;
  Marker marker;
  Display display;
  std::function<void(const Scene&)> check = nullptr;  // anything else to look at
  std::int64_t fileSizeLimit = 0;                     // above 0: the disk is full past that size
};

// Row 25 as the plain screen shows it: the report centred with equal blanks on both sides,
// cut at column 80, without trailing blanks.
std::string ReportRow(const std::string& text) {
  const int pad = std::max(0, (80 - static_cast<int>(text.size())) / 2);
  std::string row = (std::string(static_cast<std::size_t>(pad), ' ') + text).substr(0, 80);
  while (!row.empty() && row.back() == ' ') row.pop_back();
  return row;
}

void ExpectReport(const ProcessResult& result, const std::string& report) {
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, "");
  if (report.empty()) {
    EXPECT_EQ(result.err, "");
    return;
  }
  std::vector<std::string> rows;
  for (std::size_t start = 0, end; (end = result.err.find('\n', start)) != std::string::npos;
       start = end + 1) {
    rows.push_back(result.err.substr(start, end - start));
  }
  // Off a terminal the report is the banner's three rows and the error line, nothing between.
  ASSERT_EQ(rows.size(), 4u) << result.err;
  EXPECT_EQ(rows[0], testing_support::BannerRows()[0]);
  EXPECT_EQ(rows[3], ReportRow(report));
}

std::int32_t SecondsOfDay() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_hour * 3600 + local.tm_min * 60 + std::min(local.tm_sec, 59);
}

std::string NumberField(int value) {
  std::string text = std::to_string(value);
  return text.size() >= 8 ? text.substr(0, 8) : text + std::string(8 - text.size(), ' ');
}

// The history after the run has counted kSession on top of before.
std::string UpdatedHistory(const std::string& before) {
  std::string after = before;
  const std::vector<int> totals = StoredTotals(before);
  for (int i = 0; i < 10; ++i) {
    const auto sum =
        static_cast<std::uint32_t>(totals[i]) + static_cast<std::uint32_t>(kSessionTotals[i]);
    for (int b = 0; b < 4; ++b) after[4 * i + b] = static_cast<char>(sum >> (8 * b));
  }
  return after;
}

// The history holds a fresh record and nothing else is left beside it.
void ExpectFreshRecord(const Scene& scene) {
  EXPECT_EQ(ReadFile(scene.bbs.historyPath()), std::string(74, '\0'));
  EXPECT_EQ(scene.bbs.creationCopies(), std::vector<std::string>{});
}

// The history was started afresh by the run, which then counted its own session alone.
void ExpectOnlyThisSession(const Scene& scene) {
  const std::string history = ReadFile(scene.bbs.historyPath());
  ASSERT_EQ(history.size(), 74u);
  std::vector<int> totals = StoredTotals(history);
  totals[2] = 0;  // the minutes since the mark depend on the clock
  EXPECT_EQ(totals, kSessionTotals);
  EXPECT_EQ(history.substr(40, 30), LeftText(std::string(kCaller) + std::string(30, ' '), 30));
  EXPECT_NE(history.substr(70, 2), std::string(2, '\0')) << "start day";
  EXPECT_EQ(history.substr(72, 2), std::string("\x01\0", 2)) << "format";
  EXPECT_EQ(scene.bbs.creationCopies(), std::vector<std::string>{});
}

std::string StandardDisplay(const std::string& history) {
  const std::vector<int> t = StoredTotals(history);
  return "Used " + NumberField(t[0] + t[1]) + " Down " + NumberField(t[4] + t[3]) + " Up " +
         NumberField(t[5]) + "\r\nCaller " + history.substr(40, 30) + "\r\n";
}

std::string DisplayArg() { return "/O{node}\\OUT.BBS"; }

// The node's DOOR.SYS cut to its first `lines` lines, each ended by `end`.
std::string DoorSysWithEnds(const Scene& scene, const std::string& end, int lines = 34) {
  std::string text =
      DoorSysText("COM2:", std::to_string(kNode), kCaller, scene.bbs.nodeDir(kNode) + "/log/");
  std::string out;
  for (std::size_t start = 0, count = 0; count < static_cast<std::size_t>(lines); ++count) {
    const std::size_t crlf = text.find("\r\n", start);
    out += text.substr(start, crlf - start) + end;
    start = crlf + 2;
  }
  return out;
}

// Bytes from a fixed seed, with no CR or LF among them.
std::string Junk(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes;
  while (bytes.size() < count) {
    const char byte = static_cast<char>(random() & 0xFF);
    if (byte != '\r' && byte != '\n') bytes += byte;
  }
  return bytes;
}

// Disks and read-only files.
std::vector<FaultCase> ReadOnlyFilesAndFullDisks() {
  return {
      // The history (74 bytes) fits, the display (80 bytes) does not.
      {"display file on a full disk",
       nullptr,
       {DisplayArg()},
       "Error writing [{node}\\OUT.BBS]Disk is full",
       History::Updated,
       Marker::UsedUp,
       Display::Other,
       [](const Scene& s) {
         EXPECT_EQ(ReadFile(s.displayPath()),
                   StandardDisplay(ReadFile(s.bbs.historyPath())).substr(0, 74));
       },
       74},
      {"display file on the full device, which is no file",
       nullptr,
       {"/OC:\\DEV\\FULL"},
       "Error Creating [C:\\DEV\\FULL]Access denied",
       History::Updated,
       Marker::UsedUp,
       Display::Untouched},
      {"read-only history",
       [](Scene& s) { MakeReadOnly(s.bbs.historyPath()); },
       {DisplayArg()},
       "Error Opening [{prog}VS.HST]Access denied",
       History::Unchanged,
       Marker::UsedUp,
       Display::Untouched},
      {"read-only history in share mode",
       [](Scene& s) { MakeReadOnly(s.bbs.historyPath()); },
       {DisplayArg(), "/S"},
       "Error Opening [{prog}VS.HST]Access denied",
       History::Unchanged,
       Marker::UsedUp,
       Display::Untouched},
      {"reset of a read-only history",
       [](Scene& s) { MakeReadOnly(s.bbs.historyPath()); },
       {"/RESET"},
       "Error creating [{prog}VS.HST]Read-only conflict",
       History::Unchanged,
       Marker::Kept,
       Display::Untouched},
      {"read-only marker",
       [](Scene& s) { MakeReadOnly(s.bbs.markerPath(kNode)); },
       {DisplayArg()},
       "Error Opening [{prog}VSMARKER.001]Access denied",
       History::Unchanged,
       Marker::Kept,
       Display::Untouched},
      {"mark over a read-only marker",
       [](Scene& s) { MakeReadOnly(s.bbs.markerPath(kNode)); },
       {"/MARK"},
       "Error Opening [{prog}VSMARKER.001]Access denied",
       History::Unchanged,
       Marker::Kept,
       Display::Untouched},
      {"read-only template is only read",
       [](Scene& s) { MakeReadOnly(s.formatPath()); },
       {DisplayArg()},
       "",
       History::Updated,
       Marker::UsedUp,
       Display::Written},
      {"read-only display file",
       [](Scene& s) { MakeReadOnly(s.displayPath()); },
       {DisplayArg()},
       "Error Creating [{node}\\OUT.BBS]Read-only conflict",
       History::Updated,
       Marker::UsedUp,
       Display::Untouched},
  };
}

// Missing directories in the names the program forms.
std::vector<FaultCase> MissingDirectories() {
  return {
      {"log directory missing",
       [](Scene& s) { std::filesystem::remove_all(s.bbs.nodeDir(kNode) + "/log"); },
       {DisplayArg()},
       "Error opening [{log}ACTIVITY.001]Path not found",
       History::Unchanged,
       Marker::UsedUp,
       Display::Untouched},
      {"log directory missing at the mark",
       [](Scene& s) { std::filesystem::remove_all(s.bbs.nodeDir(kNode) + "/log"); },
       {"/MARK"},
       "",
       History::Unchanged,
       Marker::Other,
       Display::Untouched,
       [](const Scene& s) {
         // The marker was rewritten: no log (-1) at this mark.
         EXPECT_EQ(ReadFile(s.bbs.markerPath(kNode)).substr(0, 4), std::string(4, '\xFF'));
       }},
      {"display directory missing",
       nullptr,
       {"/O{node}\\NODIR\\OUT.BBS"},
       "Error Creating [{node}\\NODIR\\OUT.BBS]Path not found",
       History::Updated,
       Marker::UsedUp,
       Display::Untouched},
      {"display path names a directory",
       [](Scene& s) { MakeDir(s.bbs.nodeDir(kNode) + "/SUB"); },
       {"/O{node}\\SUB"},
       "Error Creating [{node}\\SUB]Directory is full",
       History::Updated,
       Marker::UsedUp,
       Display::Untouched},
      {"empty display path",
       nullptr,
       {"/O"},
       "Error Creating []Bad filename",
       History::Updated,
       Marker::UsedUp,
       Display::Untouched},
  };
}

// Histories of odd sizes.
std::vector<FaultCase> HistoriesOfOddSizes() {
  return {
      // Left by a crash, it holds no totals: it counts as missing and starts afresh.
      {"history of 0 bytes",
       [](Scene& s) { WriteFile(s.bbs.historyPath(), ""); },
       {DisplayArg()},
       "",
       History::Other,
       Marker::UsedUp,
       Display::Written,
       ExpectOnlyThisSession},
      {"history of 0 bytes in share mode",
       [](Scene& s) { WriteFile(s.bbs.historyPath(), ""); },
       {DisplayArg(), "/S"},
       "",
       History::Other,
       Marker::UsedUp,
       Display::Written,
       ExpectOnlyThisSession},
      {"missing history beside copies left by killed runs",
       [](Scene& s) {
         std::filesystem::remove(s.bbs.historyPath());
         WriteFile(s.bbs.programDir() + "/VS.T07", std::string(74, '\x7F'));
         WriteFile(s.bbs.programDir() + "/vs.t42", "short");
       },
       {DisplayArg()},
       "",
       History::Other,
       Marker::UsedUp,
       Display::Written,
       ExpectOnlyThisSession},
      {"reset cuts a longer history to a fresh record and removes leftover copies",
       [](Scene& s) {
         AppendFile(s.bbs.historyPath(), "TAIL-" + std::string(21, '\x7F'));
         WriteFile(s.bbs.programDir() + "/VS.T99", std::string(74, '\x7F'));
       },
       {"/RESET"},
       "",
       History::Other,
       Marker::Kept,
       Display::Untouched,
       ExpectFreshRecord},
      {"reset in share mode",
       nullptr,
       {"/S", "/RESET"},
       "",
       History::Other,
       Marker::Kept,
       Display::Untouched,
       ExpectFreshRecord},
      {"reset of an empty history",
       [](Scene& s) { WriteFile(s.bbs.historyPath(), ""); },
       {"/RESET"},
       "",
       History::Other,
       Marker::Kept,
       Display::Untouched,
       ExpectFreshRecord},
      {"history of 50 bytes",
       [](Scene& s) {
         WriteFile(s.bbs.historyPath(), ReadFile(s.bbs.historyPath()).substr(0, 50));
       },
       {DisplayArg(), "/S"},
       "Error reading [{prog}VS.HST]Input past end",
       History::Unchanged,
       Marker::UsedUp,
       Display::Untouched},
      {"history of 73 bytes",
       [](Scene& s) {
         WriteFile(s.bbs.historyPath(), ReadFile(s.bbs.historyPath()).substr(0, 73));
       },
       {DisplayArg()},
       "Error reading [{prog}VS.HST]Input past end",
       History::Unchanged,
       Marker::UsedUp,
       Display::Untouched},
      {"history of 74 bytes",
       nullptr,
       {DisplayArg()},
       "",
       History::Updated,
       Marker::UsedUp,
       Display::Written},
      {"history of 100 bytes keeps its tail",
       [](Scene& s) { AppendFile(s.bbs.historyPath(), "TAIL-" + std::string(21, '\x7F')); },
       {DisplayArg(), "/S"},
       "",
       History::Updated,
       Marker::UsedUp,
       Display::Written},
  };
}

// Markers of odd sizes and contents.
std::vector<FaultCase> MarkersOfOddSizesAndContents() {
  return {
      {"marker of 0 bytes",
       [](Scene& s) { WriteFile(s.bbs.markerPath(kNode), ""); },
       {DisplayArg()},
       "Error reading [{prog}VSMARKER.001]Input past end",
       History::Unchanged,
       Marker::Kept,
       Display::Untouched},
      {"marker of 7 bytes",
       [](Scene& s) {
         WriteFile(s.bbs.markerPath(kNode), ReadFile(s.bbs.markerPath(kNode)).substr(0, 7));
       },
       {DisplayArg()},
       "Error reading [{prog}VSMARKER.001]Input past end",
       History::Unchanged,
       Marker::Kept,
       Display::Untouched},
      {"marker of 8 bytes",
       nullptr,
       {DisplayArg()},
       "",
       History::Updated,
       Marker::UsedUp,
       Display::Written},
      {"marker of 12 bytes uses its first 8",
       [](Scene& s) { AppendFile(s.bbs.markerPath(kNode), "\xFF\xFF\xFF\x7F"); },
       {DisplayArg()},
       "",
       History::Updated,
       Marker::UsedUp,
       Display::Written},
      {"marker of the smallest number of seconds",
       [](Scene& s) {
         std::string marker = ReadFile(s.bbs.markerPath(kNode));
         marker.replace(4, 4, std::string("\x00\x00\x00\x80", 4));
         WriteFile(s.bbs.markerPath(kNode), marker);
       },
       {DisplayArg()},
       "",
       History::Other,
       Marker::UsedUp,
       Display::Written,
       [](const Scene& s) {
         // The start of the run less the smallest 32-bit number wraps; the minutes are its
         // sixtieth, for a start somewhere in the run's time.
         const std::string history = ReadFile(s.bbs.historyPath());
         ASSERT_EQ(history.size(), 74u);
         auto minutes = [](std::int32_t start) { return (start - 2147483647 - 1) / 60; };
         const int stored = StoredTotals(history)[2];
         const bool inRun = s.runTo >= s.runFrom
                                ? stored >= minutes(s.runFrom) && stored <= minutes(s.runTo)
                                : stored >= minutes(s.runFrom) || stored <= minutes(s.runTo);
         EXPECT_TRUE(inRun) << stored;
         std::string others = UpdatedHistory(s.historyBefore);
         others.replace(8, 4, history.substr(8, 4));
         EXPECT_EQ(history, others);
       }},
  };
}

// DOOR.SYS files that are not what the host should write.
std::vector<FaultCase> OddDoorSysFiles() {
  return {
      {"DOOR.SYS missing",
       [](Scene& s) { std::filesystem::remove(s.doorSysPath()); },
       {DisplayArg()},
       "DOOR.SYS does not exist.",
       History::Unchanged,
       Marker::Kept,
       Display::Untouched},
      {"DOOR.SYS with NUL bytes around its values",
       [](Scene& s) {
         WriteFile(s.doorSysPath(), DoorSysText(std::string("\0COM2:", 6),
                                                std::string("\0\0"
                                                            "1\0",
                                                            4),
                                                std::string("\0Ann Caller\0\0", 13),
                                                s.bbs.nodeDir(kNode) + "/log/"));
       },
       {DisplayArg()},
       "",
       History::Updated,
       Marker::UsedUp,
       Display::Written},
      {"DOOR.SYS of NUL bytes only",
       [](Scene& s) { WriteFile(s.doorSysPath(), std::string(500, '\0')); },
       {DisplayArg()},
       "[ DOOR.SYS ] Buffer too small",
       History::Unchanged,
       Marker::Kept,
       Display::Untouched},
      {"DOOR.SYS of binary junk",
       [](Scene& s) { WriteFile(s.doorSysPath(), Junk(512, 7)); },
       {"/MARK"},
       "[ DOOR.SYS ] Buffer too small",
       History::Unchanged,
       Marker::Kept,
       Display::Untouched},
      {"DOOR.SYS of 20 lines of binary junk",
       [](Scene& s) {
         std::string junk;
         for (unsigned line = 0; line < 20; ++line) junk += Junk(40, line) + "\r\n";
         WriteFile(s.doorSysPath(), junk);
       },
       {DisplayArg()},
       "[ DOOR.SYS ] Input past end",
       History::Unchanged,
       Marker::Kept,
       Display::Untouched},
      {"DOOR.SYS of 33 lines",
       [](Scene& s) { WriteFile(s.doorSysPath(), DoorSysWithEnds(s, "\r\n", 33)); },
       {DisplayArg()},
       "[ DOOR.SYS ] Input past end",
       History::Unchanged,
       Marker::Kept,
       Display::Untouched},
      {"DOOR.SYS of 33 lines at the mark",
       [](Scene& s) { WriteFile(s.doorSysPath(), DoorSysWithEnds(s, "\r\n", 33)); },
       {"/MARK"},
       "[ DOOR.SYS ] Input past end",
       History::Unchanged,
       Marker::Kept,
       Display::Untouched},
      // A lone CR swallows the next byte: line 4 loses its "1" (node 000) and line 34 its
      // leading "/" (a log directory relative to the node's directory, which does not exist).
      {"DOOR.SYS with lone CRs",
       [](Scene& s) { WriteFile(s.doorSysPath(), DoorSysWithEnds(s, "\r")); },
       {DisplayArg()},
       "You must first run VS88 /MARK or VS286/MARK or VS386 /MARK",
       History::Unchanged,
       Marker::Kept,
       Display::Untouched},
      {"DOOR.SYS with lone CRs at the mark",
       [](Scene& s) { WriteFile(s.doorSysPath(), DoorSysWithEnds(s, "\r")); },
       {"/MARK"},
       "",
       History::Unchanged,
       Marker::Kept,
       Display::Untouched,
       [](const Scene& s) {
         const std::string marker = ReadFile(s.bbs.programDir() + "/VSMARKER.000");
         ASSERT_EQ(marker.size(), 8u);
         EXPECT_EQ(marker.substr(0, 4), std::string(4, '\xFF'));
       }},
  };
}

// The activity log changed between the mark and the run.
std::vector<FaultCase> LogsChangedAfterTheMark() {
  return {
      {"log truncated after the mark",
       [](Scene& s) { WriteFile(s.bbs.logPath(kNode), "08:00:00 Node started\r\n"); },
       {DisplayArg()},
       "",
       History::Other,
       Marker::UsedUp,
       Display::Written,
       [](const Scene& s) {
         // Only the use is counted.
         const std::vector<int> totals = StoredTotals(ReadFile(s.bbs.historyPath()));
         EXPECT_EQ(totals, (std::vector<int>{0, 2, 0, 0, 1, 0, 3, 0, 0, 0}));
       }},
      {"log replaced by a longer one",
       [](Scene& s) {
         // A download line of the new log starts 20 bytes before the marked offset: its tail
         // is not counted, the session after it is.
         const std::size_t marked =
             ReadFile(s.bbs.logPath(kNode)).size() - DoorSessionLog(kSession).size();
         WriteFile(s.bbs.logPath(kNode), std::string(marked - 22, 'x') + "\r\n" +
                                             "10:00:05 Vardel mail packet download successful\r\n" +
                                             DoorSessionLog(kSession));
       },
       {DisplayArg()},
       "",
       History::Updated,
       Marker::UsedUp,
       Display::Written},
      {"log deleted after the mark",
       [](Scene& s) { std::filesystem::remove(s.bbs.logPath(kNode)); },
       {DisplayArg()},
       "Error opening [{log}ACTIVITY.001]File not found",
       History::Unchanged,
       Marker::UsedUp,
       Display::Untouched},
  };
}

// Templates.
std::vector<FaultCase> OddTemplates() {
  return {
      {"template missing",
       [](Scene& s) { std::filesystem::remove(s.formatPath()); },
       {DisplayArg()},
       "Error opening [{prog}VSFORMAT.001]File not found",
       History::Updated,
       Marker::UsedUp,
       Display::Untouched},
      {"template with a lone CR",
       [](Scene& s) { WriteFile(s.formatPath(), "Used @VSUSED@\rXUp @VSPCUP@\r\n"); },
       {DisplayArg()},
       "",
       History::Updated,
       Marker::UsedUp,
       Display::Other,
       [](const Scene& s) {
         const std::vector<int> t = StoredTotals(ReadFile(s.bbs.historyPath()));
         EXPECT_EQ(ReadFile(s.displayPath()),
                   "Used " + NumberField(t[0] + t[1]) + "\r\nUp " + NumberField(t[5]) + "\r\n");
       }},
      {"template whose lone CR runs past its end",
       [](Scene& s) { WriteFile(s.formatPath(), "A\rB"); },
       {DisplayArg()},
       "Error reading [{prog}VSFORMAT.001]Input past end",
       History::Updated,
       Marker::UsedUp,
       Display::Untouched},
      {"template line of 1023 characters",
       [](Scene& s) { WriteFile(s.formatPath(), std::string(1015, '-') + "@VSUSED@\r\n"); },
       {DisplayArg()},
       "",
       History::Updated,
       Marker::UsedUp,
       Display::Other,
       [](const Scene& s) {
         EXPECT_EQ(ReadFile(s.displayPath()), std::string(1015, '-') + NumberField(2) + "\r\n");
       }},
      {"template line of 1024 characters",
       [](Scene& s) { WriteFile(s.formatPath(), std::string(1024, '-') + "\r\n"); },
       {DisplayArg()},
       "Error reading [{prog}VSFORMAT.001]Buffer too small",
       History::Updated,
       Marker::UsedUp,
       Display::Untouched},
  };
}

// The file at path replaced by a FIFO nobody writes to or reads from.
void MakeFifo(const std::string& path) {
  std::filesystem::remove(path);
  ASSERT_EQ(mkfifo(path.c_str(), 0666), 0) << path;
}

// The file at path replaced by a link to /dev/zero, which never ends.
void LinkToZero(const std::string& path) {
  std::filesystem::remove(path);
  std::filesystem::create_symlink("/dev/zero", path);
}

// The bytes of a regular file; a FIFO or a device is left unread, as its reading could wait
// or never end.
std::string FileBytes(const std::string& path) {
  struct stat status;
  if (stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) return "(no file)";
  return ReadFile(path);
}

// Names that are no regular files: each is refused at once as access denied, the history
// whole, except the null device as the display file, which takes the display.
std::vector<FaultCase> FilesThatAreNoFiles() {
  struct Input {
    std::string what;
    std::function<std::string(const Scene&)> path;
    std::vector<std::string> args;
    std::string report;
    History history;
    Marker marker;
  };
  const std::vector<Input> inputs = {
      {"activity log",
       [](const Scene& s) { return s.bbs.logPath(kNode); },
       {DisplayArg()},
       "Error opening [{log}ACTIVITY.001]Access denied",
       History::Unchanged,
       Marker::UsedUp},
      {"DOOR.SYS",
       [](const Scene& s) { return s.doorSysPath(); },
       {DisplayArg()},
       "[ DOOR.SYS ] Access denied",
       History::Unchanged,
       Marker::Kept},
      {"DOOR.SYS at the mark",
       [](const Scene& s) { return s.doorSysPath(); },
       {"/MARK"},
       "[ DOOR.SYS ] Access denied",
       History::Unchanged,
       Marker::Kept},
      {"marker",
       [](const Scene& s) { return s.bbs.markerPath(kNode); },
       {DisplayArg()},
       "Error Opening [{prog}VSMARKER.001]Access denied",
       History::Unchanged,
       Marker::Other},
      {"marker at the mark",
       [](const Scene& s) { return s.bbs.markerPath(kNode); },
       {"/MARK"},
       "Error Opening [{prog}VSMARKER.001]Access denied",
       History::Unchanged,
       Marker::Other},
      {"display format",
       [](const Scene& s) { return s.formatPath(); },
       {DisplayArg()},
       "Error opening [{prog}VSFORMAT.001]Access denied",
       History::Updated,
       Marker::UsedUp},
      {"display file",
       [](const Scene& s) { return s.displayPath(); },
       {DisplayArg()},
       "Error Creating [{node}\\OUT.BBS]Access denied",
       History::Updated,
       Marker::UsedUp},
  };
  std::vector<FaultCase> cases;
  for (const Input& input : inputs) {
    const auto path = input.path;
    const Display display = input.what == "display file" ? Display::Other : Display::Untouched;
    cases.push_back({input.what + " as a FIFO", [path](Scene& s) { MakeFifo(path(s)); }, input.args,
                     input.report, input.history, input.marker, display});
    cases.push_back({input.what + " as a link to /dev/zero",
                     [path](Scene& s) { LinkToZero(path(s)); }, input.args, input.report,
                     input.history, input.marker, display});
  }
  // Found by its directory entry, the history is as long as a FIFO or a device says, 0: so it
  // counts as empty, as one a crash left, and a fresh one takes its place.
  cases.push_back({"history as a FIFO",
                   [](Scene& s) { MakeFifo(s.bbs.historyPath()); },
                   {DisplayArg()},
                   "",
                   History::Other,
                   Marker::UsedUp,
                   Display::Written,
                   ExpectOnlyThisSession});
  cases.push_back({"history as a link to /dev/zero",
                   [](Scene& s) { LinkToZero(s.bbs.historyPath()); },
                   {DisplayArg()},
                   "",
                   History::Other,
                   Marker::UsedUp,
                   Display::Written,
                   ExpectOnlyThisSession});
  cases.push_back({"the null device as the display file",
                   nullptr,
                   {"/O\\DEV\\NULL"},
                   "",
                   History::Updated,
                   Marker::UsedUp,
                   Display::Untouched});
  cases.push_back({"the null device as the display file, in share mode",
                   nullptr,
                   {"/O\\dev\\null", "/S"},
                   "",
                   History::Updated,
                   Marker::UsedUp,
                   Display::Untouched});
  cases.push_back({"the null device as the display format",
                   [](Scene& s) {
                     std::filesystem::remove(s.formatPath());
                     std::filesystem::create_symlink("/dev/null", s.formatPath());
                   },
                   {DisplayArg()},
                   "Error opening [{prog}VSFORMAT.001]Access denied",
                   History::Updated,
                   Marker::UsedUp,
                   Display::Untouched});
  return cases;
}

// A DOOR.SYS followed by 1 GiB of zeros (sparse: it costs no disk) is read as fast as one
// without: only its first 34 lines are looked at.
std::vector<FaultCase> HugeDoorSysFiles() {
  const auto grow = [](Scene& s) {
    const auto size = std::filesystem::file_size(s.doorSysPath());
    std::filesystem::resize_file(s.doorSysPath(), size + (std::uintmax_t{1} << 30));
  };
  return {
      {"DOOR.SYS with a 1 GiB tail",
       grow,
       {DisplayArg()},
       "",
       History::Updated,
       Marker::UsedUp,
       Display::Written},
      {"DOOR.SYS with a 1 GiB tail at the mark",
       grow,
       {"/MARK"},
       "",
       History::Unchanged,
       Marker::Other,
       Display::Untouched},
  };
}

// Builds the scene: one counted session, then a new mark and kSession in the log.
void Prepare(Scene& scene) {
  Bbs& bbs = scene.bbs;
  bbs.addNode(kNode, kCaller);
  bbs.writeFormat(1, kFormat);
  ASSERT_EQ(bbs.run(kNode, {"/MARK"}).err, "");
  bbs.appendLog(kNode, DoorSessionLog(kEarlierSession));
  ASSERT_EQ(bbs.run(kNode, {"/O" + UpperText(DosPath(scene.displayPath()))}).err, "");
  ASSERT_EQ(StoredTotals(ReadFile(bbs.historyPath())),
            (std::vector<int>{0, 1, 0, 0, 1, 0, 3, 0, 0, 0}));
  ASSERT_EQ(bbs.run(kNode, {"/MARK"}).err, "");
  bbs.appendLog(kNode, DoorSessionLog(kSession));
  WriteFile(scene.displayPath(), kOldDisplay);
}

// Runs each case in a scene of its own and checks the report and what is left on disk.
void RunCases(const std::vector<FaultCase>& cases) {
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.label);
    Scene scene;
    Prepare(scene);
    if (c.setup) c.setup(scene);
    scene.historyBefore = FileBytes(scene.bbs.historyPath());
    const std::string& historyBefore = scene.historyBefore;
    const std::string markerBefore = FileBytes(scene.bbs.markerPath(kNode));
    const bool markerThere = PathExists(scene.bbs.markerPath(kNode));
    const std::string displayBefore = FileBytes(scene.displayPath());

    std::vector<std::string> args;
    for (const std::string& arg : c.args) args.push_back(Expand(scene, arg));
    scene.runFrom = SecondsOfDay();
    ProcessOptions options;
    options.fileSizeLimit = c.fileSizeLimit;
    // A run that waited on a file would be ended here, and fail the case.
    options.timeout = std::chrono::seconds(10);
    const ProcessResult result = scene.bbs.run(kNode, args, options);
    EXPECT_FALSE(result.timedOut) << "the run did not end";
    scene.runTo = SecondsOfDay();
    ExpectReport(result, Expand(scene, c.report));

    const std::string history = ReadFile(scene.bbs.historyPath());
    if (c.history != History::Other) {
      const std::string expected =
          c.history == History::Updated ? UpdatedHistory(historyBefore) : historyBefore;
      EXPECT_EQ(history, expected) << "history";
    }
    if (c.marker == Marker::Kept) {
      EXPECT_EQ(PathExists(scene.bbs.markerPath(kNode)), markerThere);
      EXPECT_EQ(FileBytes(scene.bbs.markerPath(kNode)), markerBefore);
    } else if (c.marker == Marker::UsedUp) {
      EXPECT_FALSE(PathExists(scene.bbs.markerPath(kNode)));
    }
    if (c.display == Display::Untouched) {
      EXPECT_EQ(ReadFile(scene.displayPath()), displayBefore);
    } else if (c.display == Display::Written) {
      EXPECT_EQ(ReadFile(scene.displayPath()), StandardDisplay(history));
    }
    if (c.check) c.check(scene);
  }
}

}  // namespace

TEST(FaultTest, ReadOnlyFilesAndFullDisks) { RunCases(ReadOnlyFilesAndFullDisks()); }
TEST(FaultTest, MissingDirectories) { RunCases(MissingDirectories()); }
TEST(FaultTest, HistoriesOfOddSizes) { RunCases(HistoriesOfOddSizes()); }
TEST(FaultTest, MarkersOfOddSizesAndContents) { RunCases(MarkersOfOddSizesAndContents()); }
TEST(FaultTest, OddDoorSysFiles) { RunCases(OddDoorSysFiles()); }
TEST(FaultTest, LogsChangedAfterTheMark) { RunCases(LogsChangedAfterTheMark()); }
TEST(FaultTest, OddTemplates) { RunCases(OddTemplates()); }
TEST(FaultTest, FilesThatAreNoFiles) { RunCases(FilesThatAreNoFiles()); }
TEST(FaultTest, HugeDoorSysFiles) { RunCases(HugeDoorSysFiles()); }

// A name from DOOR.SYS or the command line in the error line reaches the batch log (or the
// terminal) only as code page 437 glyphs: ESC and BEL are drawn, never sent.
TEST(FaultTest, NamesInTheErrorLineAreDrawnNotSent) {
  struct Case {
    const char* label;
    std::string logDir;  // line 34
    std::vector<std::string> args;
    std::string shown;  // part of the error line
  };
  const std::vector<Case> cases = {
      {"a display path from the command line",
       "LOG\\",
       {"/ONO\x1b[2J\x07\\X.BBS"},
       "Error Creating [NO\xe2\x86\x90[2J\xe2\x80\xa2\\X.BBS]"},
      {"a log directory from DOOR.SYS",
       "\x1b[5m\x07\\",
       {"/OX.BBS"},
       "Error opening [\xe2\x86\x90[5m\xe2\x80\xa2\\ACTIVITY.001]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Bbs bbs;
    bbs.addNode(kNode, kCaller);
    bbs.writeFormat(1, kFormat);
    WriteFile(bbs.nodeDir(kNode) + "/DOOR.SYS", DoorSysText("COM1:", "1", kCaller, c.logDir));
    ASSERT_EQ(bbs.run(kNode, {"/MARK"}).err, "");
    const ProcessResult result = bbs.run(kNode, c.args);
    EXPECT_NE(result.err.find(c.shown), std::string::npos) << result.err;
    for (const char byte : result.err) {
      EXPECT_TRUE(byte == '\n' || static_cast<unsigned char>(byte) >= 32) << static_cast<int>(byte);
    }
  }
}
