/*
 * Saves a log's size and the time of day as an 8-byte record in a node's marker file, and hands
 * that record back later. Writing takes both values first, then creates, opens, fills and closes
 * the file. Taking and peeking share one read-and-close helper and differ in that taking deletes
 * the marker afterwards. Each step checks the file layer's shared error state before the next call
 * can change it.
 */
#include "accounting/marker.h"

#include "support/bytes.h"
#include "support/clock.h"
#include "support/file.h"

namespace {

constexpr std::int32_t kMarkerSize = 8;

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

}  // namespace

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
  marker.markedSeconds = TimeSeconds(NowText());

  const std::string path = markerPath(programDir, nodeExt);
  FileCreate(path);
  // Kept now because the open below sets the error state anew.
  const std::int16_t createFailure = FileErrorCode();
  const FileHandle handle = FileOpen(path);
  if (FileErrorFlag()) {
    // A marker missing because its create was refused (a directory this user may not write)
    // is reported with the create's cause, which the open's "File not found" would hide.
    const std::int16_t code = FileErrorCode();
    // If the create failed with code 5 and the open then finds no file, 5 is reported; any other
    // open failure keeps its own code.
    const bool missing = code == ErrorCode::FileNotFound || code == ErrorCode::PathNotFound;
    return Failure{"Error Opening [" + path + "]",
                   missing && createFailure != 0 ? createFailure : code};
  }
  unsigned char bytes[kMarkerSize];
  PutInt32(bytes, marker.markedLogSize);
  PutInt32(bytes + 4, marker.markedSeconds);
  (void)FileWrite(handle, bytes, kMarkerSize);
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
  // Deleted only after a complete read, so one mark serves one take.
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
