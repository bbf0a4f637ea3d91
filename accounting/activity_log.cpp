#include "accounting/activity_log.h"

#include <string>

#include "accounting/log_reader.h"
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
  FileSeek(handle, markedLogSize);
  if (FileErrorFlag()) {
    return CloseAfterFailure(handle, Failure{"Error seeking [" + path + "]", FileErrorCode()});
  }
  LogReader reader;
  startLogReader(reader, handle, kMaxLineLength, readSize);
  if (!scanLog(reader, counts, level)) {
    return CloseAfterFailure(handle, Failure{"Error reading [" + path + "]", reader.errorCode});
  }
  FileClose(handle);  // a failed close of a log only read is of no consequence
  return std::nullopt;
}
