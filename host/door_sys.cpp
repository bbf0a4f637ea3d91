#include "host/door_sys.h"

#include "support/file.h"
#include "support/text.h"

namespace {

// A kept line must end within the bytes read for it, so it holds at most 79 characters.
constexpr std::int32_t kKeptLineLength = 80;
constexpr std::int32_t kNameWidth = 30;

Failure doorSysFailure() { return Failure{"[ DOOR.SYS ] ", FileErrorCode()}; }

// Reads the next kept line as it stands; false when the read failed.
bool readRawLine(LineReader& reader, std::string& line) {
  line = FileReadLine(reader, kKeptLineLength);
  return !FileErrorFlag();
}

// Reads the next kept line, trimmed; false when the read failed.
bool readKeptLine(LineReader& reader, std::string& line) {
  if (!readRawLine(reader, line)) return false;
  line = TrimText(line);
  return true;
}

// Skips count lines of any length; false when a read failed.
bool skipLines(LineReader& reader, int count) {
  for (int i = 0; i < count; ++i) {
    if (!FileSkipLine(reader)) return false;
  }
  return true;
}

}  // namespace

// The caller typed the name at sign-up, and it reaches every later caller's screen through
// the display file. A control byte becomes a blank before the trimming, so one at either end
// goes and one inside leaves a gap: ESC and the rest of a terminal command cannot act, what
// was typed stays readable, and the renderings count only characters that take a column.
std::string callerNameText(std::string_view name) {
  return LeftText(TrimText(BlankControlBytes(name)) + Blanks(kNameWidth), kNameWidth);
}

StageResult readDoorSys(DoorSys& door, std::string_view name) {
  if (!FileExists(name)) return Failure{"DOOR.SYS does not exist.", ErrorCode::MessageOnly};
  // The lines come from memory: the file is read in a piece or two, not line by line.
  LineReader reader;
  reader.handle = FileOpenShared(name, kAccessRead, kShareDenyNone);
  const FileHandle handle = reader.handle;
  if (FileErrorFlag()) return doorSysFailure();
  std::string portLine, nodeLine, nameLine, logLine;
  const bool read = readKeptLine(reader, portLine) && skipLines(reader, 2) &&
                    readKeptLine(reader, nodeLine) && skipLines(reader, 5) &&
                    readRawLine(reader, nameLine) && skipLines(reader, 23) &&
                    readKeptLine(reader, logLine);
  if (!read) return CloseAfterFailure(handle, doorSysFailure());
  FileClose(handle);
  if (FileErrorFlag()) return doorSysFailure();

  // Port 0 in the communications-port line ("COM0:") means a call at the local keyboard.
  const bool local = MidText(portLine, 4, 1) == "0";
  door.localUses = local ? 1 : 0;
  door.remoteUses = local ? 0 : 1;
  door.nodeExt = RightText("000" + nodeLine, 3);
  door.callerName = callerNameText(nameLine);
  door.logDir = logLine;
  door.portLine = portLine;
  door.nodeLine = nodeLine;
  return std::nullopt;
}
