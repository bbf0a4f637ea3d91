#pragma once
// The lines of a file as the activity-log scan's loop reads them with FileReadLine and
// FileAtEnd: the reference the streaming reader and the fast scan are held to.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "support/file.h"

namespace testing_support {

struct Lines {
  std::vector<std::string> lines;
  bool failed = false;
  std::int16_t code = 0;

  bool operator==(const Lines&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Lines& l) {
  out << l.lines.size() << " lines" << (l.failed ? ", failed with " + std::to_string(l.code) : "");
  return out;
}

// The lines as FileReadLine and FileAtEnd give them, in the scanner's loop.
inline Lines byFileReadLine(const std::string& path, std::int32_t start, std::int32_t maxLength) {
  Lines result;
  const FileHandle handle = FileOpenShared(path, kAccessRead, kShareDenyNone);
  FileSeek(handle, start);
  do {
    std::string line = FileReadLine(handle, maxLength);
    if (FileErrorFlag()) {
      if (FileErrorCode() == 62) break;
      result.failed = true;
      result.code = FileErrorCode();
      break;
    }
    result.lines.push_back(std::move(line));
  } while (!FileAtEnd(handle));
  FileClose(handle);
  return result;
}

}  // namespace testing_support
