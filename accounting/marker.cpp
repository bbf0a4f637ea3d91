#include "accounting/marker.h"

#include "accounting/activity_log.h"
#include "support/bytes.h"
#include "support/clock.h"
#include "support/file.h"

namespace {

constexpr std::int32_t kMarkerSize = 8;
// A DOS file time counts in steps of 2 seconds.
constexpr std::int32_t kStampSlack = 2;

// Picks up the current file error code, so it must run before another file call. Where it is an
// argument of CloseAfterFailure, it is evaluated before the close.
Failure markerFailure(const char* what, const std::string& path) {
  return Failure{what + path + "]", FileErrorCode()};
}

// Reads the 8 bytes of the open marker into marker and closes it.
StageResult readMarkerAndClose(FileHandle handle, const std::string& path, MarkerRecord& marker) {
  unsigned char bytes[kMarkerSize] = {};
  (void)FileRead(handle, bytes, kMarkerSize);
  if (FileErrorFlag()) return CloseAfterFailure(handle, markerFailure("Error reading [", path));
  FileClose(handle);
  if (FileErrorFlag()) return markerFailure("Error closing [", path);
  // Filled in only after read and close have both succeeded, so on failure the caller's record
  // keeps its old values. Offsets 0 and 4 must match those in writeMarker.
  marker.markedLogSize = GetInt32(bytes);
  marker.markedSeconds = GetInt32(bytes + 4);
  return std::nullopt;
}

// The day number of the marker's file date, when its time of day is the marked one: /MARK
// gives the marker the mark's date and time. Otherwise 0: a system that kept its own time
// (DOSBox 0.74, a file server whose clock differs, for an older version's marker) or a marker
// changed since.
std::int16_t stampedDay(const ClockReading& stamp, std::int32_t markedSeconds) {
  if (stamp.month < 1 || stamp.month > 12) return 0;
  const ClockMoment at = MomentOf(stamp);
  const bool agrees =
      markedSeconds >= at.seconds - kStampSlack && markedSeconds <= at.seconds + kStampSlack;
  return agrees ? at.day : 0;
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
  unsigned char bytes[kMarkerSize];
  PutInt32(bytes, marker.markedLogSize);
  PutInt32(bytes + 4, marker.markedSeconds);
  (void)FileWrite(handle, bytes, kMarkerSize);
  if (FileErrorFlag()) return CloseAfterFailure(handle, markerFailure("Error writing [", path));
  // The marker's date and time become the mark's, by this program's clock (not a file
  // server's), for the normal run to tell midnight from a clock set back. Where they cannot
  // be set the normal run goes by the time of day alone, as it always did.
  FileSetStamp(handle, now.reading);
  FileClose(handle);
  if (FileErrorFlag()) return markerFailure("Error closing [", path);
  return std::nullopt;
}

StageResult takeMarker(std::string_view programDir, std::string_view nodeExt,
                       MarkerRecord& marker) {
  const std::string path = markerPath(programDir, nodeExt);
  bool found = false;
  const FileHandle handle = FileOpenFound(path, kAccessReadWrite, kShareCompatibility, found);
  if (!found) {
    return Failure{"You must first run VS88 /MARK or VS286/MARK or VS386 /MARK",
                   ErrorCode::MessageOnly};
  }
  if (FileErrorFlag()) return markerFailure("Error Opening [", path);
  ClockReading stamp;  // filled in when stamped
  const bool stamped = FileStamp(handle, stamp);
  if (StageResult failure = readMarkerAndClose(handle, path, marker)) return failure;
  if (stamped) marker.markedDay = stampedDay(stamp, marker.markedSeconds);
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
