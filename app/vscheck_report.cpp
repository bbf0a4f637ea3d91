/*
 * Builds the text of a check of the VS88, VS286 and VS386 programs: lines for what is in order,
 * and a PROBLEM line with cause and fix for what is not. The public functions append to one
 * CheckReport that the caller owns, so its text stands in the order they are called, and its
 * problem count grows with it. The checks themselves come from other modules as result structs;
 * the code here mostly picks the words for each state. Broad checks run first, and a failed one
 * ends its function early where the later ones would rest on it.
 */
#include "app/vscheck_report.h"

#include <initializer_list>

#include "accounting/installation.h"
#include "accounting/marker.h"
#include "accounting/record_lock.h"
#include "display/display_format.h"
#include "host/door_sys_check.h"
#include "support/file.h"
#include "support/platform.h"
#include "support/processor_level.h"
#include "support/text.h"

namespace {

// A line's text is handed over in parts: joining them here, rather than with + at every call,
// keeps the DOS program's code segment small.
std::string decimal(std::int32_t number);

// Text, or a number written in decimal.
struct Part {
  Part(const char* text) : text(text) {}
  Part(const std::string& text) : text(text) {}
  // A number is kept as a number, not turned into text at once, because append needs its value to
  // choose between singular and plural.
  Part(std::int32_t number) : number(number), isNumber(true) {}
  // Only a view: the string behind it, often a temporary such as quoted(...), lives until the call
  // that was given the list ends. append copies the characters within that call, so a Part must
  // not be stored for later use.
  std::string_view text;
  std::int32_t number = 0;
  bool isNumber = false;
};
using Parts = std::initializer_list<Part>;

// A text part holding "|" gives the noun after a number in agreement with it: " line| lines"
// after 1 is " line", after any other number " lines".
void append(std::string& text, Parts parts) {
  // The number written most recently, kept across the text parts between it and its noun. It
  // starts at 0, so a noun with no number before it comes out plural.
  std::int32_t last = 0;
  for (const Part& part : parts) {
    if (part.isNumber) {
      last = part.number;
      text += decimal(part.number);
      continue;
    }
    const std::size_t bar = part.text.find('|');
    if (bar == std::string_view::npos) {
      text += part.text;
    } else {
      // For {1, " byte| bytes", ", ", 52, " line| lines"} this gives "1 byte, 52 lines": the first
      // noun is chosen while last is 1, the second after 52 has replaced it.
      text += last == 1 ? part.text.substr(0, bar) : part.text.substr(bar + 1);
    }
  }
}

// For findings that need no action, "ok:" and "note:" lines alike: the problem count stays as it
// is.
void addLine(CheckReport& report, Parts line) {
  report.text += "  ";
  append(report.text, line);
  report.text += "\n";
}

// Supplies the full stops itself, so cause and fix are passed without one at their end. Text and
// count change together here; code that writes a problem without this function has to raise
// report.problems on its own, as reportRotation does.
void addProblem(CheckReport& report, Parts cause, Parts fix) {
  report.text += "  PROBLEM: ";
  append(report.text, cause);
  report.text += ". Fix: ";
  append(report.text, fix);
  report.text += ".\n";
  ++report.problems;
}

std::string codeText(std::int16_t code) { return FileErrorMessage(code); }

// The failure as the run's report shows it: the message, then the code's text.
std::string failureText(const Failure& failure) {
  // A code of -1 marks a failure whose message is already complete, so no text for a code is
  // added.
  return failure.message + (failure.code == -1 ? std::string() : FileErrorMessage(failure.code));
}

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::string decimal(std::int32_t number) { return TrimText(NumberText(number)); }

// hh:mm:ss of a time of day in seconds.
std::string clockText(std::int32_t seconds) {
  // Both ends matter: a negative value or one of 100 hours and more would give characters that are
  // not digits below, and 86400 is already the next day's midnight.
  if (seconds < 0 || seconds >= 86400) return "an unknown time";
  char text[] = "00:00:00";
  // 3725 seconds gives 3725 / 3600 = 1, 3725 / 60 % 60 = 62 % 60 = 2 and 3725 % 60 = 5, so
  // "01:02:05".
  const std::int32_t fields[] = {seconds / 3600, seconds / 60 % 60, seconds % 60};
  for (int i = 0; i < 3; ++i) {
    // Field i begins at index 3 * i, that is 0, 3 and 6, so the colons at 2 and 5 stay as the
    // template has them.
    text[3 * i] = static_cast<char>('0' + fields[i] / 10);
    text[3 * i + 1] = static_cast<char>('0' + fields[i] % 10);
  }
  return text;
}

std::string directoryText(std::string_view programDir) {
  return programDir.empty() ? std::string("the current directory") : std::string(programDir);
}

// A run without /F on an installation: VS88 stands for any of the programs.
constexpr char kProgram[] = "VS88";

// Which of the three programs this processor runs; the others end at once with a report that
// names the one to use.
void reportProcessor(CheckReport& report) {
  // Where the levels do not differ there is no choice of program to advise on, so not even an "ok"
  // line is written.
  if (!kProcessorLevelsDiffer) return;
  const int level = ProcessorLevel();
  if (level == 3) {
    addLine(report, {"ok: this processor runs VS386 (x86-64-v3), the fastest of the three"});
  } else if (level == 2) {
    addLine(report, {"note: this processor runs VS286 and VS88, not VS386 (it has no AVX2): "
                     "let the BBS run VS286"});
  } else {
    addLine(report, {"note: this processor runs VS88 only (VS286 needs SSE4.2 and POPCNT, "
                     "VS386 AVX2): let the BBS run VS88"});
  }
}

void reportNames(std::string_view programDir, CheckReport& report, bool& fits) {
  const std::int32_t longest = longestProgramFileName(programDir);
  // A name of exactly kFileNameLimit bytes still fits. The result goes back through fits because
  // reportInstallation must stop when it is false.
  fits = longest <= kFileNameLimit;
  if (fits) {
    addLine(report, {"ok: the longest name formed here (VSMARKER.nnn) is ", std::int32_t(longest),
                     " bytes of the ", std::int32_t(kFileNameLimit), " allowed"});
    return;
  }
  addProblem(report,
             {"the program directory's name is ",
              std::int32_t(static_cast<std::int32_t>(programDir.size())),
              " bytes long, so VSMARKER.nnn and VSFORMAT.nnn there are ", std::int32_t(longest),
              " bytes, over the ", std::int32_t(kFileNameLimit),
              " the programs take: every run fails with \"Bad filename\" (its report cut at "
              "column 80)"},
             {"install the programs in a directory whose name is at most ",
              std::int32_t(kFileNameLimit - kLongestOwnFileName), " bytes long"});
}

// A directory that refuses new files is one problem whatever the number of nodes, and the checks
// after it still run, since existing files there may be readable all the same.
void reportDirectory(std::string_view programDir, const std::string& user, CheckReport& report) {
  const DirectoryAccess access = checkProgramDirectory(programDir);
  const std::string who = user.empty() ? std::string("this user") : "this user (" + user + ")";
  if (access.writable) {
    addLine(report, {"ok: ", who, " may create and delete files here"});
    return;
  }
  addProblem(
      report,
      {who, " may not create files in ", directoryText(programDir), " (", codeText(access.code),
       "): every /MARK fails creating its marker, and a missing VS.HST cannot be made"},
      {"give the directory to the user the BBS runs the programs as (chown), or let it "
       "write there (chmod u+w)"});
}

void reportHistory(std::string_view programDir, CheckReport& report) {
  // The cases that break go on to the write check after the switch; those that return skip it,
  // because a missing file has nothing to test and an unreadable one already has a fix that covers
  // writing.
  const HistoryCheck check = checkHistoryFile(programDir);
  const std::string path = historyPath(programDir);
  switch (check.state) {
    case HistoryState::Missing:
      addLine(report, {"ok: there is no VS.HST yet; the first run creates it with zero totals"});
      return;
    case HistoryState::Empty:
      addLine(report, {"ok: VS.HST is empty; the next run writes a fresh one with zero totals"});
      break;
    case HistoryState::Whole: {
      const ActivityCounts& totals = check.record.totals;
      // The noun agrees with the sum of local and remote uses, the last number before it. The
      // format number comes as text from formatNumberText and so does not count as a number for
      // append.
      addLine(report, {"ok: VS.HST holds its whole record (", std::int32_t(kHistorySize),
                       " bytes): ", std::int32_t(WrapAdd(totals.localUses, totals.remoteUses)),
                       " use| uses", " counted, last format ",
                       formatNumberText(check.record.formatNumber)});
      break;
    }
    case HistoryState::Longer:
      // The 74 is spelled out in this text, while the cases for a whole and a shorter file print
      // kHistorySize; a change to the record's size has to be made here by hand.
      addLine(report, {"ok: VS.HST is longer than its record; its first 74 bytes are the record, "
                       "the rest is never read (/RESET cuts it to 74)"});
      break;
    case HistoryState::Shorter:
      // Relies on checkHistoryFile setting check.failure for this state, as for Unreadable: both
      // dereference it without a test.
      addProblem(report,
                 {"VS.HST is ", static_cast<std::int32_t>(check.size), " bytes, shorter than its ",
                  std::int32_t(kHistorySize), "-byte record: every normal run ends with \"",
                  failureText(*check.failure), "\" and counts nothing"},
                 {"restore a copy of VS.HST, or start the totals afresh with ",
                  std::string(kProgram), " /RESET"});
      break;
    case HistoryState::Unreadable:
      addProblem(report,
                 {"VS.HST cannot be read (", failureText(*check.failure),
                  "): every normal run fails on it too"},
                 {"let the BBS's user read and write ", path, ", or restore a copy"});
      return;
  }
  // Reached for an empty, whole, longer or shorter file. A short file that is also write-protected
  // therefore gives two problems, and needs both fixes, since /RESET has to write the file.
  if (!check.writable) {
    addProblem(report,
               {"this user may not write VS.HST (", codeText(check.writeCode),
                "): every normal run fails saving the totals"},
               {"give ", path, " to the BBS's user, with write permission (chmod u+w)"});
  }
}

// A marker this user may not write (one left by a test /MARK as root) fails every visit of its
// node: /MARK cannot replace it, the normal run cannot open it. True when it was said so.
bool reportMarkerNotWritable(const std::string& path, const std::string& nodeExt,
                             CheckReport& report) {
  // Silent when the marker can be written, so callers can go on to their own checks; true tells
  // them that this marker has been dealt with.
  if (FileWritable(path)) return false;
  addProblem(report,
             {path, " is not this user's to write: every visit of node ", nodeExt,
              " fails on it (\"Error Opening\")"},
             {"delete it (a /MARK run as root leaves it root's)"});
  return true;
}

// What is said of each state of VS.LCK (in LockState's order), and its fix.
constexpr const char* kLockSaid[][2] = {
    {"ok: no share-mode lock (VS.LCK) is held", ""},
    {"VS.LCK, share mode's lock, is held: unless a node's /S run holds it this moment, a "
     "killed run left it, and it costs the next /S run about 20 seconds",
     "when no node is running, remove VS.LCK with what is in it (OWNER, BREAK)"},
    {"a file named VS.LCK stands where share mode makes its lock directory",
     "delete it (the next /S run removes it too)"},
    {"VS.LCK cannot be looked into by this user",
     "let the BBS's user read and write VS.LCK, or remove it"},
};

void reportLock(std::string_view programDir, CheckReport& report) {
  const LockCheck check = checkLockDirectory(programDir);
  // The state is used directly as the row number, so a state added to LockState, or a change of
  // its order, needs the same change in kLockSaid.
  const auto said = kLockSaid[static_cast<int>(check.state)];
  // The one state that is not a problem; its row has an empty fix, which is never printed.
  if (check.state == LockState::None) return addLine(report, {said[0]});
  addProblem(report,
             {said[0], check.breaking ? " (about 40: a breaker's BREAK is inside too)" : ""},
             {said[1]});
}

void reportMarkers(std::string_view programDir, CheckReport& report) {
  const MarkerSearch search = findLeftMarkers(programDir);
  for (const LeftMarker& left : search.markers) {
    // The write test comes first and ends the work on this marker, so one file gives one problem
    // here: not writable, not readable, or left open, in that order.
    if (reportMarkerNotWritable(left.path, left.nodeExt, report)) continue;
    if (left.failure) {
      addProblem(report,
                 {left.path, " cannot be read (", failureText(*left.failure),
                  "): the next normal run of node ", left.nodeExt, " fails on it"},
                 {"delete it; the next /MARK of node ", left.nodeExt, " makes a new one"});
      continue;
    }
    addProblem(report,
               {"node ", left.nodeExt, " has a visit that never ended: ", left.path,
                " was left by a /MARK at ", clockText(left.marker.markedSeconds),
                " that no normal run took, so that visit is not counted (unless a caller is "
                "in the door on node ",
                left.nodeExt, " right now)"},
               {"let node ", left.nodeExt,
                "'s batch file run the normal run (/O) after the "
                "door every time, also when the caller hangs up; the next /MARK replaces the "
                "marker"});
  }
  // The markers found are reported above even when the search failed. The "ok" line needs both no
  // failure and an empty list, because an empty list from a failed search proves nothing.
  if (search.searchFailure) {
    addProblem(report, {"the markers cannot be looked for: ", failureText(*search.searchFailure)},
               {"let this user search the program directory"});
  } else if (search.markers.empty()) {
    addLine(report, {"ok: no visit was left open (no VSMARKER.nnn)"});
  }
}

std::string formatList(const std::vector<std::int16_t>& numbers) {
  std::string list;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    // The comma goes before each entry but the first, so a list of one has none and an empty list
    // gives an empty string.
    if (i > 0) list += ", ";
    list += "VSFORMAT." + formatNumberText(numbers[i]);
  }
  return list;
}

}  // namespace

// The order is deliberate: the name length is settled before anything that opens a file by such a
// name. The processor check comes before it because it does not depend on the directory and is
// worth having even when the rest is cut off.
void reportInstallation(std::string_view programDir, CheckReport& report) {
  const std::string user = PlatformUserName();
  report.text += "Installation in " + directoryText(programDir) +
                 (user.empty() ? std::string() : ", checked as user " + user) + ":\n";
  // Only a note, and the checks go on, but their results are those for root: an "ok" about writing
  // here does not show that the BBS's user may write too.
  if (user == "root") {
    addLine(report,
            {"note: root may write where the BBS's user may not: run VSCHECK as that user"});
  }
  reportProcessor(report);
  bool fits = true;
  reportNames(programDir, report, fits);
  // Every name formed here is refused: nothing more can be looked at.
  if (!fits) return;
  reportDirectory(programDir, user, report);
  reportHistory(programDir, report);
  reportLock(programDir, report);
  reportMarkers(programDir, report);
}

void reportRotation(std::string_view programDir, const FormatRotation& rotation,
                    std::int16_t lastUsed, CheckReport& report) {
  const std::string nextName = displayFormatPath(programDir, rotation.next);
  // Leaves the sentence open, without a full stop or line end. Each of the three branches below
  // finishes it, and a new one must do so as well or the next line runs into this one.
  append(report.text, {"The next normal run without /F picks ", nextName,
                       " (the last one used was ", formatNumberText(lastUsed), ")"});
  if (rotation.searchFailure) {
    append(report.text, {", which no run can open: ", failureText(*rotation.searchFailure),
                         ". Fix: see the program directory's name above.\n"});
    // Counted by hand, since this problem is the end of a sentence already begun and cannot go
    // through addProblem.
    ++report.problems;
    return;
  }
  // Does not return, unlike the failed search: a missing next format still leaves the formats past
  // the gap and VSFORMAT.000 to be reported.
  if (!rotation.nextExists) {
    append(report.text, {", which is missing: that run ends with \"Error opening [", nextName,
                         "]\". Fix: put a display format there (copy a sample).\n"});
    ++report.problems;
  } else {
    report.text += ".\n";
  }
  if (!rotation.pastTheGap.empty()) {
    // Singular or plural is chosen by hand here, because append goes by the last number written
    // and this sentence names the files without giving their count.
    const bool one = rotation.pastTheGap.size() == 1;
    addProblem(report,
               {formatList(rotation.pastTheGap), (one ? " comes" : " come"),
                " after the missing VSFORMAT.", formatNumberText(rotation.firstMissing),
                ": the rotation (001, 002, ... up to the first missing number) never ",
                (one ? "picks it" : "picks them")},
               {"number the formats from 001 without a gap, or show ",
                std::string(one ? "it" : "them"), " with /F only"});
  }
  if (rotation.hasZero) {
    addProblem(report, {"VSFORMAT.000: the rotation starts at 001 and never picks it"},
               {"give it a number from 001 on, or show it with /F000 only"});
  }
}

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// The drop file a --node argument names: the file itself, or DOOR.SYS in that directory.
std::string doorSysName(std::string_view programDir, std::string_view nodeArgument) {
  // An existing file is taken as it stands, whatever its name; anything else is treated as a
  // directory, also when it does not exist, and reportNode then reports the missing drop file.
  if (FileExists(nodeArgument)) return std::string(nodeArgument);
  std::string name(nodeArgument);
  // No separator is added after one already there or after a drive's colon, where it would turn
  // the drive's current directory into its root. An empty argument gives the bare file name.
  if (!name.empty() && !isSeparator(name.back()) && name.back() != ':') {
    // Follows the program directory's style: with "C:\VS\" the argument NODE2 gives
    // "NODE2\DOOR.SYS", with "/bbs/vs/" or an empty directory "NODE2/DOOR.SYS".
    name += !programDir.empty() && programDir.back() == '\\' ? "\\" : "/";
  }
  return name + kDoorSysName;
}

// The node's directory as a prefix: the drop file's name up to its last separator.
std::string directoryOf(std::string_view name) {
  // The separator is kept, so a relative name can be appended directly: "NODE2/DOOR.SYS" gives
  // "NODE2/", while a bare "DOOR.SYS" gives an empty prefix that changes nothing.
  const std::size_t last = name.find_last_of("\\/:");
  return last == std::string_view::npos ? std::string() : std::string(name.substr(0, last + 1));
}

// A run forms the log's name relative to the node's directory when line 34 is relative.
bool isRelative(std::string_view name) {
  // A name with a drive letter gets no prefix, even one like "C:LOGS" with no separator after the
  // colon, since a directory put before it would not form a valid name.
  if (name.size() >= 2 && name[1] == ':') return false;
  return name.empty() || !isSeparator(name.front());
}

// The numbers of the other nodes whose logs are beside a missing one ("002, 007", at most
// three), empty when there are none.
std::string otherNodesLogs(const std::string& log, std::string_view nodeExt) {
  std::string name = log;
  std::string found;
  int count = 0;
  // Tries the numbers in rising order by asking for each file, so it may look for up to 1000
  // names; it stops at the third one found.
  for (int number = 0; number <= 999 && count < 3; ++number) {
    // The node number is overwritten in place at the end of the name, which must therefore be at
    // least three characters long and end in that number. For 42 the three digits become '0', '4',
    // '2'.
    char* ext = &name[name.size() - 3];
    ext[0] = static_cast<char>('0' + number / 100);
    ext[1] = static_cast<char>('0' + number / 10 % 10);
    ext[2] = static_cast<char>('0' + number % 10);
    // The node's own number is skipped before the disk is asked: its log is the one known to be
    // missing.
    if (nodeExt == std::string_view(ext, 3) || !FileExists(name)) continue;
    if (count++ > 0) found += ", ";
    found.append(ext, 3);
  }
  return found;
}

// Whether the drop file's shape lets a run read it; false when the run would fail.
bool reportDoorSysShape(const DoorSysCheck& check, CheckReport& report) {
  const DoorSysLineEnds& ends = check.ends;
  addLine(report,
          {"ok: ", std::int32_t(check.size), " byte| bytes", ", ", std::int32_t(check.lineCount),
           " line| lines", " as read here; lines end in CR LF ", std::int32_t(ends.crLf),
           " time| times", ", in LF alone ", std::int32_t(ends.lineFeedAlone), " time| times"});
  // Matters only where a lone LF does not end a line. It is reported apart from check.failure, so
  // a file with this problem may still be read and its node checked further.
  if (!kPlatformLineFeedEndsLine && ends.lineFeedAlone > 0) {
    addProblem(report,
               {check.name, " ends ", std::int32_t(ends.lineFeedAlone), " line| lines",
                " in LF alone, which DOS does not end a line at: they run together into one"},
               {"have the BBS (or its wrapper) write DOOR.SYS with CR LF line ends"});
  }
  if (ends.lonelyCr > 0) {
    addProblem(report,
               {"a CR without LF after it ends line ", std::int32_t(ends.firstLonelyCrLine),
                ": the run loses the byte after it"},
               {"have the BBS write DOOR.SYS with CR LF line ends"});
  }
  // The line-end problems above do not decide the result: as long as the reader got through the
  // file, the values in check.door are there to be reported.
  if (!check.failure) return true;
  // Tested before the failure's code, because a file with too few lines has a cause and fix of its
  // own, whatever code the read ended with. A negative lineCount is left to the branches below.
  if (check.lineCount >= 0 && check.lineCount < kDoorSysLastLineRead) {
    addProblem(
        report,
        {check.name, " has ", std::int32_t(check.lineCount), " line| lines",
         ", and a run reads line ", std::int32_t(kDoorSysLastLineRead),
         " (the activity log's directory): it ends with \"", failureText(*check.failure), "\""},
        {"have the BBS write the 52-line DOOR.SYS (the old 31-line one has no line 34)"});
  } else if (check.failure->code == 83) {
    addProblem(report,
               {"a run ends with \"", failureText(*check.failure),
                "\": a line it keeps (1, 4, 10 or 34) is over 79 characters"},
               {"shorten that line in the BBS's setup"});
  } else {
    addProblem(report, {"a run cannot read it: \"", failureText(*check.failure), "\""},
               {"let the BBS's user read ", check.name});
  }
  return false;
}

void reportCall(const DoorSys& door, CheckReport& report) {
  addLine(report, {"ok: line 1 ", quoted(door.portLine), ": ",
                   (door.localUses == 1 ? "a local call (port 0)" : "a remote call")});
  if (isNodeNumber(door.nodeLine)) {
    addLine(report, {"ok: line 4 ", quoted(door.nodeLine), ": node ", door.nodeExt});
  } else {
    addProblem(report,
               {"line 4 is ", quoted(door.nodeLine),
                ", not a node number of 1 to 3 digits: the run takes ", quoted(door.nodeExt),
                " for the node's marker and log names, which another node may share"},
               {"have the BBS write the node number on line 4"});
  }
  const std::string caller = TrimText(door.callerName);
  if (caller.empty()) {
    addLine(report, {"ok: line 10 is empty: the caller's name is blank"});
  } else {
    addLine(report, {"ok: line 10: the caller is ", quoted(caller)});
  }
}

void reportMarker(std::string_view programDir, const DoorSys& door, CheckReport& report) {
  const std::string path = markerPath(programDir, door.nodeExt);
  // Checked before the file is asked for, so that a name too long to open is reported as such and
  // not as a marker that is absent.
  if (static_cast<std::int32_t>(path.size()) > kFileNameLimit) {
    addProblem(report,
               {"the marker's name ", path, " is over ", std::int32_t(kFileNameLimit), " bytes"},
               {"install the programs in a directory with a shorter name"});
    return;
  }
  MarkerRecord marker;
  if (FileExists(path) && reportMarkerNotWritable(path, door.nodeExt, report)) return;
  // peekMarker returns something that tests true on failure, hence the negation. marker is filled
  // by this call, and its time is read only when open is true.
  const bool open = FileExists(path) && !peekMarker(programDir, door.nodeExt, marker);
  if (open) {
    addLine(report,
            {"ok: the marker is ", path, ", there now: marked at ", clockText(marker.markedSeconds),
             " (a visit in the door, or one that never ended)"});
  } else {
    addLine(report, {"ok: the marker is ", path, ", not there now"});
  }
}

void reportLog(const DoorSysCheck& check, CheckReport& report) {
  const DoorSys& door = check.door;
  const std::string log = activityLogPath(door.logDir, door.nodeExt);
  addLine(report, {"ok: line 34 ", quoted(door.logDir), ": the activity log is ", log});
  // Goes on after this problem with the name exactly as a run forms it, so the checks below tell
  // what happens to that file.
  if (!endsAsDirectory(door.logDir)) {
    addProblem(report,
               {"line 34 ", quoted(door.logDir),
                " does not end in \\, so the log is looked for "
                "as ",
                log},
               {"end line 34 with \\ (the BBS's log directory setting, or the wrapper's)"});
  }
  if (static_cast<std::int32_t>(log.size()) > kFileNameLimit) {
    addProblem(report,
               {"the activity log's name is ", std::int32_t(static_cast<std::int32_t>(log.size())),
                " bytes, over the ", std::int32_t(kFileNameLimit),
                " the programs take: no visit of this node is counted"},
               {"keep the log's directory (line 34) at most ",
                std::int32_t(kFileNameLimit - kLongestOwnFileName), " bytes long"});
    return;
  }
  // Makes up for VSCHECK running elsewhere: with the drop file "NODE2/DOOR.SYS" a log in "LOGS/"
  // is looked for in "NODE2/LOGS/". The length check above uses the unprefixed name, the one a run
  // opens.
  const std::string looked = isRelative(log) ? directoryOf(check.name) + log : log;
  // The run forms the short name in the node's directory; only VSCHECK needs the long one.
  if (static_cast<std::int32_t>(looked.size()) > kFileNameLimit) {
    addLine(report, {"not looked at from here (", looked,
                     " is too long a name): run VSCHECK --node . in the node's directory"});
    return;
  }
  // FileErrorFlag tells a log that is plainly absent from one that could not be looked for. Only
  // the first makes the search for other nodes' logs meaningful, so it must be read directly after
  // FileExists.
  if (!FileExists(looked) && !FileErrorFlag()) {
    const std::string others = otherNodesLogs(looked, door.nodeExt);
    if (!others.empty()) {
      addProblem(report,
                 {"the activity log ", looked,
                  " does not exist, but its directory holds the log "
                  "of node ",
                  others,
                  ": the door writes under another number than line 4's, and "
                  "no visit of this node is counted"},
                 {"have the BBS write this node's number on line 4, or correct line 34"});
      return;
    }
  }
  // Asked again rather than remembered, because the lookups in otherNodesLogs come in between and
  // the error flag and code used in this message have to belong to this file.
  if (!FileExists(looked)) {
    addProblem(report,
               {"the activity log ", looked, " does not exist",
                (FileErrorFlag() ? " (" + codeText(FileErrorCode()) + ")" : std::string()),
                ": a /MARK made while it is missing counts nothing of that visit"},
               {"create it once, empty, or correct line 34"});
    return;
  }
  // Opened to prove that it can be read, which its existence does not show. Deny-none sharing lets
  // the BBS or a door keep the log open for writing meanwhile.
  const FileHandle handle = FileOpenShared(looked, kAccessRead, kShareDenyNone);
  if (FileErrorFlag()) {
    addProblem(report,
               {"this user may not read the activity log ", looked, " (", codeText(FileErrorCode()),
                "): every normal run of this node fails on it"},
               {"let the BBS's user read it"});
    return;
  }
  // The length needs the open handle, so it is taken before the close; the failed open above
  // returns with nothing to close.
  const std::int32_t size = FileLength(handle);
  FileClose(handle);
  addLine(report, {"ok: the activity log exists (", std::int32_t(size), " bytes) and is readable"});
}

}  // namespace

std::string reportNode(std::string_view programDir, std::string_view nodeArgument,
                       CheckReport& report) {
  const std::string name = doorSysName(programDir, nodeArgument);
  report.text += "Node drop file " + name + ", as a run in its directory reads it:\n";
  // Each of the early exits here returns an empty string, which reportNodes takes as a node
  // without a number and leaves out of its comparison.
  if (static_cast<std::int32_t>(name.size()) > kFileNameLimit) {
    addProblem(report,
               {"the name is ", std::int32_t(static_cast<std::int32_t>(name.size())),
                " bytes, over the ", std::int32_t(kFileNameLimit),
                " VSCHECK can open (a run reads DOOR.SYS by its short name, in its directory)"},
               {"run VSCHECK --node . in the node's directory"});
    return std::string();
  }
  const DoorSysCheck check = checkDoorSys(name);
  // A negative size stands for a file that is not there; an empty one has size 0 and goes on to
  // the shape check.
  if (check.size < 0) {
    addProblem(report,
               {"there is no ", name, ": every run there ends with \"DOOR.SYS does not exist.\""},
               {"run the programs in the directory where the BBS writes DOOR.SYS"});
    return std::string();
  }
  if (!reportDoorSysShape(check, report)) return std::string();
  reportCall(check.door, report);
  reportMarker(programDir, check.door, report);
  reportLog(check, report);
  return check.door.nodeExt;
}

void reportNodes(std::string_view programDir, const std::vector<std::string>& nodeArguments,
                 CheckReport& report) {
  // Entry j begins at 3 * j, so the position in this string also gives the index in nodeArguments.
  std::string numbers;  // each node's number as a run takes it, 3 characters each
  for (std::size_t i = 0; i < nodeArguments.size(); ++i) {
    const std::string number = reportNode(programDir, nodeArguments[i], report);
    // An empty number makes the condition false at once, so an unreadable node is not compared.
    // For numbers 001, unreadable, 001 the string holds "001" and three blanks when i is 2, and
    // the match at j = 0 names the first and third arguments.
    for (std::size_t j = 0; number.size() == 3 && j < i; ++j) {
      if (std::string_view(numbers.data() + 3 * j, 3) != number) continue;
      addProblem(report,
                 {nodeArguments[j], " and ", nodeArguments[i], " are both node ", number,
                  " (line 4): one marker for both, so a visit on one while the other is in the "
                  "door is lost"},
                 {"give every node its own number on line 4"});
      // Stops at the earliest match: three nodes that are all 001 give two problems, each pairing
      // a later node with the first.
      break;
    }
    // The blanks keep the later entries at their 3 * j positions when a node has no number;
    // leaving them out would make a match name the wrong argument.
    numbers += number.size() == 3 ? number : std::string("   ");
  }
}
