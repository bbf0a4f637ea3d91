#include "accounting/marker.h"

#include "accounting/activity_log.h"
#include "support/bytes.h"
#include "support/clock.h"
#include "support/file.h"

namespace {

constexpr std::int32_t kMarkerSize = 8;
// With the mark's day number after the 8 bytes.
constexpr std::int32_t kDatedMarkerSize = 10;

Failure markerFailure(const char* what, const std::string& path) {
  return Failure{what + path + "]", FileErrorCode()};
}

// Reads the open marker into marker and closes it. The day is taken from a marker of exactly
// 10 bytes only: bytes after the first 8 of any other length are not this program's.
StageResult readMarkerAndClose(FileHandle handle, const std::string& path, MarkerRecord& marker) {
  unsigned char bytes[kDatedMarkerSize + 1] = {};
  const std::int32_t got = FileRead(handle, bytes, kDatedMarkerSize + 1);
  // Fewer bytes than asked is the rule here; fewer than 8, or a failure of the read, is not.
  if (got < kMarkerSize || (FileErrorFlag() && FileErrorCode() != ErrorCode::InputPastEnd)) {
    return CloseAfterFailure(handle, markerFailure("Error reading [", path));
  }
  FileClose(handle);
  if (FileErrorFlag()) return markerFailure("Error closing [", path);
  marker.markedLogSize = GetInt32(bytes);
  marker.markedSeconds = GetInt32(bytes + 4);
  marker.markedDay = got == kDatedMarkerSize ? GetInt16(bytes + 8) : 0;
  return std::nullopt;
}

}  // namespace

std::int32_t visitMinutes(const MarkerRecord& marker, std::int32_t runStartSeconds,
                          std::int16_t runStartDay) {
  const bool setBack = marker.markedDay != 0 &&
                       (runStartDay < marker.markedDay || (runStartDay == marker.markedDay &&
                                                           marker.markedSeconds > runStartSeconds));
  return setBack ? 0 : minutesSinceMark(runStartSeconds, marker.markedSeconds);
}

std::int64_t markedLogOffset(std::int32_t markedLogSize, std::int64_t logLength) {
  const std::int64_t low = static_cast<std::uint32_t>(markedLogSize);
  if (logLength < low) return low;
  return logLength - ((logLength - low) & 0xFFFFFFFF);
}

std::string markerPath(std::string_view programDir, std::string_view nodeExt) {
  return std::string(programDir) + "VSMARKER." + std::string(nodeExt);
}

std::string activityLogPath(std::string_view logDir, std::string_view nodeExt) {
  return std::string(logDir) + "ACTIVITY." + std::string(nodeExt);
}

StageResult writeMarker(std::string_view programDir, std::string_view logDir,
                        std::string_view nodeExt) {
  MarkerRecord marker;
  marker.markedLogSize = FileSize(activityLogPath(logDir, nodeExt));
  // A fresh reading: the mark stands for this moment, not for the start of the run.
  const ClockMoment now = NowMoment();
  marker.markedSeconds = now.seconds;

  const std::string path = markerPath(programDir, nodeExt);
  FileCreate(path);
  const std::int16_t createFailure = FileErrorCode();
  const FileHandle handle = FileOpen(path);
  if (FileErrorFlag()) {
    // A marker missing because its create was refused (a directory this user may not write)
    // is reported with the create's cause, which the open's "File not found" would hide.
    const std::int16_t code = FileErrorCode();
    const bool missing = code == ErrorCode::FileNotFound || code == ErrorCode::PathNotFound;
    return Failure{"Error Opening [" + path + "]",
                   missing && createFailure != 0 ? createFailure : code};
  }
  unsigned char bytes[kDatedMarkerSize];
  PutInt32(bytes, marker.markedLogSize);
  PutInt32(bytes + 4, marker.markedSeconds);
  PutInt16(bytes + 8, now.day);
  (void)FileWrite(handle, bytes, kDatedMarkerSize);
  if (FileErrorFlag()) return CloseAfterFailure(handle, markerFailure("Error writing [", path));
  FileClose(handle);
  if (FileErrorFlag()) return markerFailure("Error closing [", path);
  return std::nullopt;
}

StageResult takeMarker(std::string_view programDir, std::string_view nodeExt,
                       MarkerRecord& marker) {
  const std::string path = markerPath(programDir, nodeExt);
  if (!FileExists(path)) {
    return Failure{"You must first run VS88 /MARK or VS286/MARK or VS386 /MARK",
                   ErrorCode::MessageOnly};
  }
  const FileHandle handle = FileOpen(path);
  if (FileErrorFlag()) return markerFailure("Error Opening [", path);
  if (StageResult failure = readMarkerAndClose(handle, path, marker)) return failure;
  FileDelete(path);
  return std::nullopt;
}

StageResult peekMarker(std::string_view programDir, std::string_view nodeExt,
                       MarkerRecord& marker) {
  const std::string path = markerPath(programDir, nodeExt);
  const FileHandle handle = FileOpenShared(path, kAccessRead, kShareDenyNone);
  if (FileErrorFlag()) return markerFailure("Error Opening [", path);
  return readMarkerAndClose(handle, path, marker);
}
