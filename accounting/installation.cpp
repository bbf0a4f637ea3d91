/*
 * Answers questions about the program directory through the file layer and writes nothing itself.
 * Each check returns a plain struct, in which a problem becomes a state, a code or a stored
 * failure, so a caller can report all of it. FileErrorCode is read right after the call it belongs
 * to, before another file call is made.
 */
#include "accounting/installation.h"

#include <utility>

#include "support/file.h"

namespace {

// The program directory as a name the file layer takes: "" is the current directory.
std::string directoryName(std::string_view programDir) {
  return programDir.empty() ? std::string(".") : std::string(programDir);
}

// Keeps leading zeros, so 17 gives "017"; number must lie in 0 to 999 to give three digits.
std::string nodeExtOf(int number) {
  return {static_cast<char>('0' + number / 100), static_cast<char>('0' + number / 10 % 10),
          static_cast<char>('0' + number % 10)};
}

}  // namespace

std::int32_t longestProgramFileName(std::string_view programDir) {
  return static_cast<std::int32_t>(programDir.size()) + kLongestOwnFileName;
}

DirectoryAccess checkProgramDirectory(std::string_view programDir) {
  DirectoryAccess access;
  access.writable = FileWritable(directoryName(programDir));
  access.code = access.writable ? 0 : FileErrorCode();
  return access;
}

HistoryCheck checkHistoryFile(std::string_view programDir) {
  HistoryCheck check;
  const std::string path = historyPath(programDir);
  const bool exists = FileExists(path);
  if (!exists) {
    if (FileErrorFlag()) {
      check.state = HistoryState::Unreadable;
      check.failure = Failure{"Error finding [" + path + "]", FileErrorCode()};
    }
    // Not found and no error: the defaults stand, Missing with size -1.
    return check;
  }
  check.size = FileSize64(path);
  check.writable = FileWritable(path);
  check.writeCode = check.writable ? 0 : FileErrorCode();
  // Decided before the read, which would fail on 0 bytes and make a normal fresh start look like a
  // fault.
  if (check.size == 0) {
    check.state = HistoryState::Empty;
    return check;
  }
  check.failure = readHistory(programDir, check.record);
  if (!check.failure) {
    check.state = check.size > kHistorySize ? HistoryState::Longer : HistoryState::Whole;
  } else {
    // A size of -1 is unknown, not short, so it ends as Unreadable, as does a failed read of 74
    // bytes or more.
    const bool shorter = check.size > 0 && check.size < kHistorySize;
    check.state = shorter ? HistoryState::Shorter : HistoryState::Unreadable;
  }
  return check;
}

MarkerSearch findLeftMarkers(std::string_view programDir) {
  MarkerSearch search;
  NumberedFiles markers;
  if (!FileListNumbered(programDir, "VSMARKER.", markers)) {
    search.searchFailure =
        Failure{"Error finding [" + markerPath(programDir, "000") + "]", FileErrorCode()};
    return search;
  }
  for (int number = 0; number <= 999; ++number) {
    if (!markers.has(number)) continue;
    LeftMarker left;
    left.nodeExt = nodeExtOf(number);
    left.path = markerPath(programDir, left.nodeExt);
    // A marker that cannot be read stays in the list with its failure.
    left.failure = peekMarker(programDir, left.nodeExt, left.marker);
    search.markers.push_back(std::move(left));
  }
  return search;
}
