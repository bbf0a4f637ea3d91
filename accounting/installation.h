#pragma once
// What the programs will find in their program directory, looked at before any run and
// without writing or creating anything: whether the names they form there fit the file layer,
// whether they may make files there, the state of the history and the markers that visits
// left behind.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "accounting/history.h"
#include "accounting/marker.h"
#include "support/failure.h"

// The longest names the programs form in the program directory, "VSMARKER.nnn" and
// "VSFORMAT.nnn", are the directory and 12 bytes.
constexpr std::int32_t kLongestOwnFileName = 12;

// Length of the longest name formed in programDir ("VSMARKER.nnn").
std::int32_t longestProgramFileName(std::string_view programDir);

// Whether this user may create and delete files in the program directory ("" is the current
// one). code is the file layer's code when not (0 when it may).
struct DirectoryAccess {
  bool writable = false;
  std::int16_t code = 0;
};
DirectoryAccess checkProgramDirectory(std::string_view programDir);

enum class HistoryState {
  Missing,     // no VS.HST: the next run of any kind creates it with zero totals
  Empty,       // 0 bytes: the next run writes a fresh record, as for a missing one
  Whole,       // 74 bytes
  Longer,      // more than 74: the first 74 are the record, the rest is never read
  Shorter,     // 1 to 73 bytes: every normal run ends with "Error reading [" and "Input past end"
  Unreadable,  // it cannot be found, opened or read: failure says how
};

struct HistoryCheck {
  HistoryState state = HistoryState::Missing;
  std::int64_t size = -1;      // bytes, -1 when missing or unknown
  bool writable = false;       // whether this user may write it (only when it exists)
  std::int16_t writeCode = 0;  // the file layer's code when not writable
  HistoryRecord record;        // Whole and Longer: the stored record
  StageResult failure;         // Shorter and Unreadable: the read's failure, as a run meets it
};
HistoryCheck checkHistoryFile(std::string_view programDir);

// A marker of a /MARK run that no normal run took: a visit in progress, or one that was never
// counted.
struct LeftMarker {
  std::string nodeExt;  // "001"
  std::string path;     // the marker's name
  MarkerRecord marker;  // as stored, when it could be read
  StageResult failure;  // it is there but cannot be read
};
// The markers VSMARKER.000 to VSMARKER.999 of the program directory. A failed search (a name
// too long, a directory that cannot be searched) ends the list, with searchFailure set.
struct MarkerSearch {
  std::vector<LeftMarker> markers;
  StageResult searchFailure;
};
MarkerSearch findLeftMarkers(std::string_view programDir);
