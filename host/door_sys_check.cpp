#include "host/door_sys_check.h"

#include <vector>

#include "support/file.h"

namespace {

// A drop file is a few hundred bytes; more than this is no drop file, and only its start is
// looked at for the line ends.
constexpr std::int32_t kLookedAtBytes = 8192;

DoorSysLineEnds countLineEnds(std::string_view bytes) {
  DoorSysLineEnds ends;
  std::int32_t line = 1;
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    if (bytes[at] == '\n') {
      ++ends.lineFeedAlone;
      ++line;
    } else if (bytes[at] == '\r') {
      if (at + 1 < bytes.size() && bytes[at + 1] == '\n') {
        ++ends.crLf;
        ++at;
      } else if (at + 1 < bytes.size()) {
        if (ends.lonelyCr++ == 0) ends.firstLonelyCrLine = line;
      }
      ++line;
    }
  }
  return ends;
}

// The first bytes of the file; empty when it cannot be read (readDoorSys says why).
std::string readStart(std::string_view name, std::int32_t size) {
  const FileHandle handle = FileOpenShared(name, kAccessRead, kShareDenyNone);
  if (FileErrorFlag()) return "";
  std::vector<char> bytes(static_cast<std::size_t>(size < kLookedAtBytes ? size : kLookedAtBytes));
  const std::int32_t got =
      bytes.empty() ? 0 : FileRead(handle, bytes.data(), static_cast<std::int32_t>(bytes.size()));
  FileClose(handle);
  return std::string(bytes.data(), static_cast<std::size_t>(got < 0 ? 0 : got));
}

}  // namespace

DoorSysCheck checkDoorSys(std::string_view name) {
  DoorSysCheck check;
  check.name = std::string(name);
  check.failure = readDoorSys(check.door, name);
  if (!FileExists(name)) return check;
  check.size = FileSize(name);
  check.lineCount = FileLineCount(name);
  if (check.size > 0) check.ends = countLineEnds(readStart(name, check.size));
  return check;
}

bool isNodeNumber(std::string_view nodeLine) {
  if (nodeLine.empty() || nodeLine.size() > 3) return false;
  for (const char c : nodeLine) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool endsAsDirectory(std::string_view logDir) {
  if (logDir.empty()) return true;
  const char last = logDir.back();
  return last == '\\' || last == '/' || last == ':';
}
