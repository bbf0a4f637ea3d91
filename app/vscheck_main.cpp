// VSCHECK [--raw] [nnn | file]: previews a display format, expanded with the totals of VS.HST,
// and lists what is wrong with it; without a format, checks the installation (the program
// directory, VS.HST, markers left behind) and every VSFORMAT.nnn of the program directory, and
// says which one the next normal run picks. VSCHECK --node DIR checks a node's DOOR.SYS. It
// only ever reads: no history is created, no marker taken, no display written. Return code 0
// when nothing is wrong, else 1.

#include <string>
#include <string_view>
#include <vector>

#include "accounting/history.h"
#include "app/run.h"
#include "app/vscheck_report.h"
#include "display/display_format.h"
#include "display/format_check.h"
#include "display/format_rotation.h"
#include "display/macros.h"
#include "host/door_sys.h"
#include "support/clock.h"
#include "support/cp437.h"
#include "support/file.h"
#include "support/platform.h"
#include "support/text.h"

namespace {

// Waits of 9 ticks for a record that a node's /S run holds: about 5 seconds in all.
constexpr int kLockedReadWaits = 10;

constexpr std::string_view kUsage =
    "Usage: VSCHECK [--raw] [nnn | file]   or   VSCHECK --node DIR [--node DIR ...]\n"
    "  nnn     display format VSFORMAT.nnn of the program directory\n"
    "  file    any display format file\n"
    "  --raw   the expanded format's bytes as they are, instead of drawn as UTF-8\n"
    "  --node DIR  reads DIR's DOOR.SYS (or the drop file DIR) as a run would; on a\n"
    "          Linux host with a wrapper, DIR is work/nodeN of the program directory\n"
    "Without a format, checks the installation and every VSFORMAT.nnn of the program\n"
    "directory.\n";

// The totals the preview is expanded with, and what the sysop is told about them.
struct Totals {
  HistoryRecord record;
  std::string said;      // e.g. "the totals of /bbs/VS.HST"
  bool failed = false;   // VS.HST exists but cannot be read: the next normal run fails too
  std::string nameSaid;  // what is said of a stored name holding control bytes, else empty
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
  if ((!exists && !FileErrorFlag()) || (exists && FileSize64(path) == 0)) {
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
  // A name the program stored is text already; one from an older or hand-edited history may
  // not be, and is shown as a normal run would take it. A restart's 30 zero bytes mean no
  // caller yet, and show as blanks.
  std::string& name = totals.record.lastCallerName;
  if (name != std::string(kCallerNameWidth, '\0') && HasControlBytes(name)) {
    totals.nameSaid = "The last caller's name in " + path +
                      " holds control bytes: shown with a blank for each.\n";
  }
  name = callerNameText(name);
  return totals;
}

// Whether the sequence is a plain colour code, ESC [ digits and ';' m, the one kind the
// preview lets reach the sysop's terminal: private ones (ESC [ > 4 ; 2 m) set terminal modes.
bool isColourCode(std::string_view sequence) {
  if (sequence.size() < 3 || sequence.back() != 'm') return false;
  for (const char c : sequence.substr(2, sequence.size() - 3)) {
    if ((c < '0' || c > '9') && c != ';') return false;
  }
  return true;
}

// A line drawn for a UTF-8 terminal: colour codes kept, every other byte as its code page
// 437 glyph, so other control sequences show as text.
std::string drawnLine(std::string_view line) {
  std::string drawn;
  for (std::size_t at = 0; at < line.size();) {
    const std::size_t sequence = ansiSequenceLength(line, at);
    if (sequence > 0 && isColourCode(line.substr(at, sequence))) {
      drawn += line.substr(at, sequence);
      at += sequence;
    } else {
      drawn += Cp437Glyph(static_cast<unsigned char>(line[at++]));
    }
  }
  return drawn + "\n";
}

// The report's lines as the screen shows them. The PC console (DOS) is 80 columns wide: there
// a longer line is broken at a blank, its rest indented by 4, so that none runs on into the
// next row. A display format's own lines are never passed through here.
std::string fitted(const std::string& text) {
  constexpr std::size_t kWidth = 79;
  constexpr std::size_t kIndent = 4;
  if (!kPlatformScreenIsCp437) return text;
  std::string out;
  std::size_t copied = 0;  // text before this is in out
  std::size_t column = 0;  // characters of the line being written
  std::size_t blank = 0;   // where the line may be broken, 0 for nowhere yet
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '\n') {
      column = 0;
      blank = 0;
      continue;
    }
    if (text[at] == ' ' && column > kIndent) blank = at;
    if (++column > kWidth && blank != 0) {
      out.append(text.data() + copied, blank - copied);
      out += "\n    ";
      copied = blank + 1;
      column = kIndent + (at - blank);
      blank = 0;
    }
  }
  return out.append(text.data() + copied, text.size() - copied);
}

// A whole number in decimal, as the rest of the program writes it (std::to_string would add a
// conversion of its own to the DOS program's code).
std::string decimal(std::int64_t number) {
  return TrimText(NumberText(static_cast<std::int32_t>(number)));
}

std::string problemsReport(const std::string& name, const FormatCheck& check) {
  const std::size_t count = check.problems.size();
  if (count == 0) return name + ": no problems\n";
  std::string report = name + ": " + decimal(count) + (count == 1 ? " problem\n" : " problems\n");
  for (const FormatProblem& problem : check.problems) {
    report += "  line " + decimal(problem.line) + ", column " + decimal(problem.column) + ": " +
              describeProblem(problem) + "\n";
  }
  return report;
}

std::string failureText(const Failure& failure) {
  return failure.message + " " + FileErrorMessage(failure.code) + "\n";
}

// The preview of one format, then its problems. True when nothing is wrong.
bool previewFormat(const std::string& name, const Totals& totals, bool raw, std::string& out) {
  FormatCheck check;  // its lines are expanded in place once the problems are listed
  if (const StageResult failure = checkFormatFile(name, check)) {
    out += failureText(*failure);
    return false;
  }
  out += totals.nameSaid + name + " with " + totals.said + ":\n";
  expandDisplayLines(check.lines, totals.record);
  bool coloured = false;
  ForEachLine(check.lines, [&](std::string_view line) {
    if (raw) {
      out += line;
      out += "\r\n";
    } else {
      out += drawnLine(line);
    }
    coloured = coloured || line.find("\x1b[") != std::string_view::npos;
  });
  // The format's last colour would otherwise go on into the report.
  if (coloured && !raw) out += "\x1b[0m";
  out += "\n" + fitted(problemsReport(name, check));
  return check.problems.empty() && !totals.failed;
}

// Every VSFORMAT.nnn of the directory, then the one the next normal run picks and those the
// rotation never picks.
bool checkAllFormats(const std::string& programDir, const Totals& totals, std::string& out) {
  out += "Display formats in " +
         (programDir.empty() ? std::string("the current directory") : programDir) + ", with " +
         totals.said + ":\n" + totals.nameSaid;
  bool clean = !totals.failed;
  const FormatRotation rotation = checkFormatRotation(programDir, totals.record.formatNumber);
  for (const std::int16_t number : rotation.present) {
    const std::string name = displayFormatPath(programDir, number);
    FormatCheck check;
    if (const StageResult failure = checkFormatFile(name, check)) {
      out += failureText(*failure);
      clean = false;
      continue;
    }
    out += problemsReport(name, check);
    clean = clean && check.problems.empty();
  }
  if (rotation.searchFailure) {
    // A name too long for the file layer, or a directory that cannot be searched: the formats
    // are not missing, no run can look for them.
    out += failureText(*rotation.searchFailure);
    clean = false;
  } else if (rotation.present.empty()) {
    out += "There is no display format.\n";
  }
  CheckReport report;
  reportRotation(programDir, rotation, totals.record.formatNumber, report);
  out += report.text;
  return clean && report.problems == 0;
}

bool isFormatNumber(std::string_view argument) {
  if (argument.empty() || argument.size() > 3) return false;
  for (const char c : argument) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The arguments: argv where the system splits them; where it gives none (DOS), the command
// tail split at blanks.
std::vector<std::string> commandArguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  if (argv != nullptr) {
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    return arguments;
  }
  const std::string tail = PlatformCommandArguments();
  for (std::size_t at = 0; at < tail.size();) {
    const std::size_t end = tail.find_first_of(" \t", at);
    const std::size_t stop = end == std::string::npos ? tail.size() : end;
    if (stop > at) arguments.push_back(tail.substr(at, stop - at));
    at = stop + 1;
  }
  return arguments;
}

// Report lines end in LF; the DOS platform writes them as DOS text, each LF as CR LF.
void writeReport(std::string_view text, OutputStream stream = OutputStream::Standard) {
  PlatformWriteOutput(stream, text);
}

// One format checked without its preview: its problems, as in the list of all formats.
bool checkOneFormat(const std::string& name, const Totals& totals, std::string& out) {
  FormatCheck check;
  if (const StageResult failure = checkFormatFile(name, check)) {
    out += failureText(*failure);
    return false;
  }
  out += fitted(problemsReport(name, check));
  return check.problems.empty() && !totals.failed;
}

#ifdef VS_CHECK_WITHOUT_PREVIEW
// The DOS program's 64 KiB of code hold every check but not the preview's macro expansion.
constexpr bool kPreview = false;
#else
constexpr bool kPreview = true;
#endif

// The same letters in any case (the options hold no "?", which FindText takes for any byte).
bool isOption(std::string_view argument, std::string_view option) {
  return argument.size() == option.size() && FindText(1, argument, option) == 1;
}

}  // namespace

int main(int argc, char** argv) {
  PlatformStart(argc, argv);
  // On the PC console the format's bytes are what callers see: no drawing needed.
  bool raw = kPlatformScreenIsCp437;
  std::vector<std::string> formats;
  std::vector<std::string> nodes;
  bool usage = false;
  const std::vector<std::string> arguments = commandArguments(argc, argv);
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (isOption(argument, "--raw")) {
      raw = true;
    } else if (isOption(argument, "--node") && i + 1 < arguments.size()) {
      nodes.push_back(arguments[++i]);
    } else if (argument.starts_with("-")) {
      usage = true;
    } else {
      formats.push_back(argument);
    }
  }
  if (usage || formats.size() > 1 || (!formats.empty() && !nodes.empty())) {
    writeReport(kUsage, OutputStream::Error);
    PlatformExit(1);
  }

  const std::string programDir = programDirectory();
  std::string out;
  bool clean = false;
  if (!nodes.empty()) {
    CheckReport report;
    reportNodes(programDir, nodes, report);
    out = fitted(report.text);
    clean = report.problems == 0;
  } else if (formats.empty()) {
    CheckReport report;
    reportInstallation(programDir, report);
    const Totals totals = readTotals(programDir);
    std::string formats;
    clean = checkAllFormats(programDir, totals, formats) && report.problems == 0;
    out = fitted(report.text + formats);
  } else {
    const Totals totals = readTotals(programDir);
    const std::string& format = formats.front();
    const std::string name =
        isFormatNumber(format)
            ? displayFormatPath(programDir, static_cast<std::int16_t>(TextNumber(format)))
            : format;
    clean = kPreview ? previewFormat(name, totals, raw, out) : checkOneFormat(name, totals, out);
  }
  writeReport(out);
  PlatformExit(clean ? 0 : 1);
}
