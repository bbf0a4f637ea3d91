#include "accounting/activity_log.h"

#include <string>

#include "accounting/log_reader.h"
#include "accounting/marker.h"
#include "support/file.h"
#include "support/text.h"

namespace {

constexpr std::int32_t kMaxLineLength = 300;
constexpr std::int32_t kSecondsPerDay = 86400;

}  // namespace

std::int32_t minutesSinceMark(std::int32_t runStartSeconds, std::int32_t markedSeconds) {
  std::int32_t now = runStartSeconds;
  if (markedSeconds > now) now = WrapAdd(now, kSecondsPerDay);
  // A damaged marker may hold any number; its negation must wrap too.
  return WrapAdd(now, WrapMultiply(markedSeconds, -1)) / 60;
}

StageResult scanActivityLog(std::string_view logPath, std::int32_t markedLogSize,
                            ActivityCounts& counts) {
  return scanActivityLog(logPath, markedLogSize, counts, LogReadSize(), fastestScanLevel());
}

StageResult scanActivityLog(std::string_view logPath, std::int32_t markedLogSize,
                            ActivityCounts& counts, std::size_t readSize, ScanLevel level) {
  const std::string path(logPath);
  const FileHandle handle = FileOpenShared(path, kAccessRead, kShareDenyNone);
  if (FileErrorFlag()) return Failure{"Error opening [" + path + "]", FileErrorCode()};
  // No log at the mark: the position lies past any end, so nothing is read.
  if (markedLogSize == -1) {
    FileClose(handle);
    return std::nullopt;
  }
  const std::int64_t length = FileSeekEnd(handle);
  std::int64_t offset = 0;
  if (!FileErrorFlag()) {
    offset = markedLogOffset(markedLogSize, length);
    FileSeekWide(handle, offset);
  }
  if (FileErrorFlag()) {
    return CloseAfterFailure(handle, Failure{"Error seeking [" + path + "]", FileErrorCode()});
  }
  // A visit's tail is mostly a few KiB: a buffer of its size is taken from the heap at hand,
  // where one of the full read size costs the system calls of a mapping of its own. A tail
  // that grows meanwhile is read in more rounds, to the same counts.
  if (length >= offset && static_cast<std::uint64_t>(length - offset) < readSize) {
    readSize = static_cast<std::size_t>(length - offset) + 1;
  }
  LogReader reader;
  startLogReader(reader, handle, kMaxLineLength, readSize);
  if (!scanLog(reader, counts, level)) {
    return CloseAfterFailure(handle, Failure{"Error reading [" + path + "]", reader.errorCode});
  }
  FileClose(handle);  // a failed close of a log only read is of no consequence
  return std::nullopt;
}
