// VSCHECK [--raw] [nnn | file]: previews a display format, expanded with the totals of VS.HST,
// and lists what is wrong with it; without a format, checks every VSFORMAT.nnn of the program
// directory and says which one the next normal run picks. It only ever reads: no history is
// created, no marker taken, no display written. Return code 0 when nothing is wrong, else 1.

#include <string>
#include <string_view>
#include <vector>

#include "accounting/history.h"
#include "app/cp437.h"
#include "app/run.h"
#include "display/display_format.h"
#include "display/format_check.h"
#include "display/macros.h"
#include "support/clock.h"
#include "support/file.h"
#include "support/platform.h"
#include "support/text.h"

namespace {

// Waits of 9 ticks for a record that a node's /S run holds: about 5 seconds in all.
constexpr int kLockedReadWaits = 10;

constexpr std::string_view kUsage =
    "Usage: VSCHECK [--raw] [nnn | file]\n"
    "  nnn     display format VSFORMAT.nnn of the program directory\n"
    "  file    any display format file\n"
    "  --raw   the expanded format's bytes as they are, instead of drawn as UTF-8\n"
    "Without a format, checks every VSFORMAT.nnn of the program directory.\n";

// The totals the preview is expanded with, and what the sysop is told about them.
struct Totals {
  HistoryRecord record;
  std::string said;    // e.g. "the totals of /bbs/VS.HST"
  bool failed = false;  // VS.HST exists but cannot be read: the next normal run fails too
};

HistoryRecord sampleRecord() {
  HistoryRecord record;
  // local, remote, minutes, created, down, up, msgs in, msgs left, personal, lines left
  record.totals = {12, 30, 517, 4, 27, 19, 466, 58, 21, 871};
  record.lastCallerName = LeftText("Sample Caller" + Blanks(kCallerNameWidth), kCallerNameWidth);
  record.startDay = DayNumber(TodayText());
  return record;
}

Totals readTotals(const std::string& programDir) {
  Totals totals;
  const std::string path = historyPath(programDir);
  const bool exists = FileExists(path);
  // An empty history is no history: the next run starts it afresh.
  if ((!exists && !FileErrorFlag()) || (exists && FileSize(path) == 0)) {
    totals.record = sampleRecord();
    totals.said = "sample totals (there is no " + path + " yet)";
    return totals;
  }
  StageResult failure;
  if (!exists) failure = Failure{"Error finding [" + path + "]", FileErrorCode()};
  // A node's /S run holds the record for a moment; where locks are mandatory (SMB, DOS with
  // SHARE) a read meanwhile is refused, so the checker waits up to about 5 seconds.
  if (!failure) failure = readHistory(programDir, totals.record, kLockedReadWaits);
  if (failure) {
    totals.record = sampleRecord();
    totals.said = "sample totals, because " + failure->message + " " +
                  FileErrorMessage(failure->code) + ": the next normal run fails on it too";
    totals.failed = true;
    return totals;
  }
  // The next normal run sets the start day when a restart left none.
  if (totals.record.startDay == 0) totals.record.startDay = DayNumber(TodayText());
  totals.said = "the totals of " + path;
  return totals;
}

// A line drawn for a UTF-8 terminal: colour sequences kept, every other byte as its code page
// 437 glyph, so other control sequences show as text.
std::string drawnLine(std::string_view line) {
  std::string drawn;
  for (std::size_t at = 0; at < line.size();) {
    const std::size_t sequence = ansiSequenceLength(line, at);
    if (sequence > 0 && line[at + sequence - 1] == 'm') {
      drawn += line.substr(at, sequence);
      at += sequence;
    } else {
      drawn += Cp437Glyph(static_cast<unsigned char>(line[at++]));
    }
  }
  return drawn + "\n";
}

std::string problemsReport(const std::string& name, const FormatCheck& check) {
  const std::size_t count = check.problems.size();
  if (count == 0) return name + ": no problems\n";
  std::string report =
      name + ": " + std::to_string(count) + (count == 1 ? " problem\n" : " problems\n");
  for (const FormatProblem& problem : check.problems) {
    report += "  line " + std::to_string(problem.line) + ", column " +
              std::to_string(problem.column) + ": " + describeProblem(problem) + "\n";
  }
  return report;
}

std::string failureText(const Failure& failure) {
  return failure.message + " " + FileErrorMessage(failure.code) + "\n";
}

// The preview of one format, then its problems. True when nothing is wrong.
bool previewFormat(const std::string& name, const Totals& totals, bool raw, std::string& out) {
  FormatCheck check;
  if (const StageResult failure = checkFormatFile(name, check)) {
    out += failureText(*failure);
    return false;
  }
  out += name + " with " + totals.said + ":\n";
  std::vector<std::string> lines = check.lines;
  expandDisplayLines(lines, totals.record);
  bool coloured = false;
  for (const std::string& line : lines) {
    out += raw ? line + "\r\n" : drawnLine(line);
    coloured = coloured || line.find("\x1b[") != std::string::npos;
  }
  // The format's last colour would otherwise go on into the report.
  if (coloured && !raw) out += "\x1b[0m";
  out += "\n" + problemsReport(name, check);
  return check.problems.empty() && !totals.failed;
}

// Every VSFORMAT.nnn of the directory, then the one the next normal run picks.
bool checkAllFormats(const std::string& programDir, const Totals& totals, std::string& out) {
  out += "Display formats in " + (programDir.empty() ? std::string("the current directory") : programDir) +
         ", with " + totals.said + ":\n";
  bool clean = !totals.failed;
  int found = 0;
  for (std::int16_t number = 0; number <= 999; ++number) {
    const std::string name = displayFormatPath(programDir, number);
    if (!FileExists(name)) continue;
    ++found;
    FormatCheck check;
    if (const StageResult failure = checkFormatFile(name, check)) {
      out += failureText(*failure);
      clean = false;
      continue;
    }
    out += problemsReport(name, check);
    clean = clean && check.problems.empty();
  }
  if (found == 0) out += "There is no display format.\n";
  const std::int16_t next = chooseFormatNumber("", totals.record.formatNumber, programDir);
  const std::string nextName = displayFormatPath(programDir, next);
  out += "The next normal run without /F picks " + nextName + " (the last one used was " +
         formatNumberText(totals.record.formatNumber) + ")";
  if (!FileExists(nextName)) {
    out += ", which is missing: that run ends with \"Error opening [" + nextName + "]\"";
    clean = false;
  }
  out += ".\n";
  return clean;
}

bool isFormatNumber(std::string_view argument) {
  if (argument.empty() || argument.size() > 3) return false;
  for (const char c : argument) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  PlatformStart(argc, argv);
  bool raw = false;
  std::vector<std::string> formats;
  bool usage = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--raw") {
      raw = true;
    } else if (argument.starts_with("-")) {
      usage = true;
    } else {
      formats.emplace_back(argument);
    }
  }
  if (usage || formats.size() > 1) {
    PlatformWriteOutput(OutputStream::Error, kUsage);
    PlatformExit(1);
  }

  const std::string programDir = programDirectory();
  const Totals totals = readTotals(programDir);
  std::string out;
  bool clean = false;
  if (formats.empty()) {
    clean = checkAllFormats(programDir, totals, out);
  } else {
    const std::string& format = formats.front();
    const std::string name =
        isFormatNumber(format)
            ? displayFormatPath(programDir, static_cast<std::int16_t>(TextNumber(format)))
            : format;
    clean = previewFormat(name, totals, raw, out);
  }
  PlatformWriteOutput(OutputStream::Standard, out);
  PlatformExit(clean ? 0 : 1);
}
