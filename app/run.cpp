#include "app/run.h"

#include <algorithm>
#include <vector>

#include "accounting/activity_log.h"
#include "accounting/history.h"
#include "accounting/marker.h"
#include "app/command_line.h"
#include "app/console.h"
#include "app/run_state.h"
#include "display/display_file.h"
#include "display/display_format.h"
#include "display/macros.h"
#include "host/door_sys.h"
#include "support/clock.h"
#include "support/file.h"
#include "support/text.h"

namespace {

// Ends the run through the fatal error report when a step failed.
void check(const StageResult& result) {
  if (result) ReportFatal(result->message, result->code);
}

void startUp(RunState& run) {
  const ClockMoment start = NowMoment();
  run.runStartSeconds = start.seconds;
  run.runStartDay = start.day;
  run.programDir = programDirectory();
  // Every run makes sure the history exists, whatever its command line asks for. An empty
  // one, left by a crash elsewhere, holds no totals and counts as missing.
  if (storedHistoryLength(run.programDir) <= 0) {
    HistoryRecord fresh;
    check(writeHistory(fresh, HistoryMode::New, run.programDir, run.shareMode, run.callerName));
  }
}

void readDropFile(RunState& run) {
  DoorSys door;
  check(readDoorSys(door));
  run.counts.localUses = door.localUses;
  run.counts.remoteUses = door.remoteUses;
  run.nodeExt = door.nodeExt;
  run.callerName = door.callerName;
  run.logDir = door.logDir;
}

void resetRun(const RunState& run) {
  HistoryRecord record;
  check(writeHistory(record, HistoryMode::New, run.programDir, run.shareMode, run.callerName));
}

void markRun(RunState& run) {
  readDropFile(run);
  check(writeMarker(run.programDir, run.logDir, run.nodeExt));
}

// The names of the program directory's own files after their "VS": the history, VS.LCK and
// the creation copies, the markers, the formats and the programs.
constexpr const char* kOwnNames[] = {".", "MARKER.", "FORMAT.", "88", "286", "386", "CHECK"};

// A display file that would be written over one of the program's own files is refused: a
// name of the program directory's own in that very directory, however it is spelt (the
// command line has upper-cased it); or, under any name, the history or the running program.
StageResult refuseProgramFile(const RunState& run) {
  const std::string& output = run.outputPath;
  std::size_t cut = output.size();
  while (cut > 0 && output[cut - 1] != '\\' && output[cut - 1] != '/' && output[cut - 1] != ':') {
    --cut;
  }
  bool ownName = false;
  if (output.size() > cut + 2 && output[cut] == 'V' && output[cut + 1] == 'S') {
    for (const char* own : kOwnNames) {
      std::size_t i = 0;
      while (own[i] != '\0' && output[cut + 2 + i] == own[i]) ++i;  // the string's end is a 0
      ownName = ownName || own[i] == '\0';
    }
  }
  // A display file the system cannot identify (on POSIX: not there yet) is neither the history
  // nor the program.
  const FileIdentity outputFile = FileIdentityOf(output);
  if ((ownName && FileSame(std::string_view(output).substr(0, cut), run.programDir, true)) ||
      (outputFile.length > 0 &&
       (SameIdentity(outputFile, FileIdentityOf(historyPath(run.programDir))) ||
        SameIdentity(outputFile, FileIdentityOf(ProgramPath()))))) {
    return Failure{"Display file is a file of the program [" + output + "]",
                   ErrorCode::MessageOnly};
  }
  return std::nullopt;
}

void normalRun(RunState& run) {
  readDropFile(run);

  MarkerRecord marker;
  check(takeMarker(run.programDir, run.nodeExt, marker));
  run.counts.minutesUsed = visitMinutes(marker, run.runStartSeconds, run.runStartDay);
  check(
      scanActivityLog(activityLogPath(run.logDir, run.nodeExt), marker.markedLogSize, run.counts));

  // In share mode the record stays locked from before its read until after its write.
  const bool shared = run.shareMode == ShareMode::On;
  HistoryRecord record;
  RecordLock lock;
  check(shared ? readHistoryLocked(run.programDir, lock, record)
               : readHistory(run.programDir, record));
  addRunToHistory(record, run.counts, run.callerName);

  // The history, with this run's totals and format, is saved before the format is read.
  record.formatNumber = chooseFormatNumber(run.forcedFormat, record.formatNumber, run.programDir);
  check(shared ? writeHistoryLocked(run.programDir, lock, record, run.counts, run.callerName)
               : writeHistory(record, HistoryMode::Update, run.programDir, ShareMode::Off,
                              run.callerName));
  DisplayLines lines;
  check(readDisplayFormat(displayFormatPath(run.programDir, record.formatNumber), lines));

  expandDisplayLines(lines, record);
  // The visit is counted; only the display file is not written.
  check(refuseProgramFile(run));
  check(writeDisplayFile(run.outputPath, lines));
}

}  // namespace

std::string programDirectory() {
  const std::string path = ProgramPath();
  const std::int32_t last = std::max(FindLastText(-1, path, "\\"), FindLastText(-1, path, "/"));
  return LeftText(path, last);
}

void runProgram() {
  RunState run;
  startUp(run);

  const CommandLine commandLine = parseCommandLine(CommandTail());
  run.runCommand = commandLine.runCommand;
  run.shareMode = commandLine.shareMode;
  run.forcedFormat = commandLine.forcedFormat;
  run.outputPath = commandLine.outputPath;

  switch (run.runCommand) {
    case RunCommand::Reset:
      resetRun(run);
      break;
    case RunCommand::Mark:
      markRun(run);
      break;
    case RunCommand::Output:
      normalRun(run);
      break;
    case RunCommand::None:
      ShowUsage();
      break;
  }
  EndRun();
}
