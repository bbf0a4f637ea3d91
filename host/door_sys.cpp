#include "host/door_sys.h"

#include <cstdint>

#include "support/file.h"
#include "support/text.h"

namespace {

// A kept line must end within the bytes read for it, so it holds at most 79 characters.
constexpr std::int32_t kKeptLineLength = 80;
constexpr std::int32_t kNameWidth = 30;

Failure doorSysFailure() { return Failure{"[ DOOR.SYS ] ", FileErrorCode()}; }

// The lines kept, by number from 0: the port, the node, the caller's name, the log directory.
// The ones between are skipped, whatever their length.
constexpr std::uint8_t kKeptLines[] = {0, 3, 9, 33};
constexpr int kKeptCount = 4;

}  // namespace

// The caller typed the name at sign-up, and it reaches every later caller's screen through
// the display file. A control byte becomes a blank before the trimming, so one at either end
// goes and one inside leaves a gap: ESC and the rest of a terminal command cannot act, what
// was typed stays readable, and the renderings count only characters that take a column.
std::string callerNameText(std::string_view name) {
  return LeftText(TrimText(BlankControlBytes(name)) + Blanks(kNameWidth), kNameWidth);
}

StageResult readDoorSys(DoorSys& door, std::string_view name) {
  // The lines come from memory: the file is read in a piece or two, not line by line.
  LineReader reader;
  bool found = false;
  reader.handle = FileOpenFound(name, kAccessRead, kShareDenyNone, found);
  const FileHandle handle = reader.handle;
  if (!found) return Failure{"DOOR.SYS does not exist.", ErrorCode::MessageOnly};
  if (FileErrorFlag()) return doorSysFailure();
  std::string kept[kKeptCount];
  for (int line = 0, next = 0; next < kKeptCount; ++line) {
    if (line == kKeptLines[next]) {
      kept[next++] = FileReadLine(reader, kKeptLineLength);
    } else {
      (void)FileSkipLine(reader);
    }
    if (FileErrorFlag()) return CloseAfterFailure(handle, doorSysFailure());
  }
  FileClose(handle);
  if (FileErrorFlag()) return doorSysFailure();
  // The name is kept as it stands; the others trimmed.
  const std::string portLine = TrimText(kept[0]);
  const std::string nodeLine = TrimText(kept[1]);
  const std::string& nameLine = kept[2];
  const std::string logLine = TrimText(kept[3]);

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
