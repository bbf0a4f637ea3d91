#include "host/door_sys.h"

#include "support/file.h"
#include "support/text.h"

namespace {

constexpr char kDoorSysName[] = "DOOR.SYS";
// A kept line must end within the bytes read for it, so it holds at most 79 characters.
constexpr std::int32_t kKeptLineLength = 80;
constexpr std::int32_t kNameWidth = 30;

Failure doorSysFailure() { return Failure{"[ DOOR.SYS ] ", FileErrorCode()}; }

// Reads the next kept line, trimmed; false when the read failed.
bool readKeptLine(FileHandle handle, std::string& line) {
  line = TrimText(FileReadLine(handle, kKeptLineLength));
  return !FileErrorFlag();
}

// Skips count lines of any length; false when a read failed.
bool skipLines(FileHandle handle, std::int32_t fileLength, int count) {
  for (int i = 0; i < count; ++i) {
    (void)FileReadLine(handle, fileLength);
    if (FileErrorFlag()) return false;
  }
  return true;
}

}  // namespace

StageResult readDoorSys(DoorSys& door) {
  if (!FileExists(kDoorSysName)) return Failure{"DOOR.SYS does not exist.", ErrorCode::MessageOnly};
  const FileHandle handle = FileOpenShared(kDoorSysName, kAccessRead, kShareDenyNone);
  if (FileErrorFlag()) return doorSysFailure();
  // Skipped lines may be of any length, so they are read with the whole file as their limit.
  const std::int32_t fileLength = FileLength(handle);
  // A length that could not be taken would make every skipped line "too long".
  if (FileErrorFlag()) return CloseAfterFailure(handle, doorSysFailure());

  std::string portLine, nodeLine, nameLine, logLine;
  const bool read = readKeptLine(handle, portLine) && skipLines(handle, fileLength, 2) &&
                    readKeptLine(handle, nodeLine) && skipLines(handle, fileLength, 5) &&
                    readKeptLine(handle, nameLine) && skipLines(handle, fileLength, 23) &&
                    readKeptLine(handle, logLine);
  if (!read) return CloseAfterFailure(handle, doorSysFailure());
  FileClose(handle);
  if (FileErrorFlag()) return doorSysFailure();

  // Port 0 in the communications-port line ("COM0:") means a call at the local keyboard.
  const bool local = MidText(portLine, 4, 1) == "0";
  door.localUses = local ? 1 : 0;
  door.remoteUses = local ? 0 : 1;
  door.nodeExt = RightText("000" + nodeLine, 3);
  door.callerName = LeftText(nameLine + Blanks(kNameWidth), kNameWidth);
  door.logDir = logLine;
  return std::nullopt;
}
