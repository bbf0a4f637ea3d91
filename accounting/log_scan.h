#pragma once
// The scan of the activity log for the door's phrases: the line rule (countLogLine) and the
// fast scan that counts exactly what it counts, searching the log's bytes many at a time.
//
// The fast scan takes clean regions of the reader's bytes (only where LF ends a line): runs of
// whole LF-ended lines in which no line, as FileReadLine reads it, reaches maxLength bytes. A
// line read that way begins after every LF; within an LF-ended line it also begins after each
// lone CR (one not followed by an LF) and the byte after it, so an LF-ended line without a
// lone CR is one line, and one with it several, all within it. The block search that proves a
// region clean also notes, 64 bytes at a time, every LF, every place where an anchor (two
// letters at a fixed distance, compared without case) stands, and, where places are many,
// whether a lone CR stands anywhere (where they are few, the lines of the places are looked at
// for one). Every phrase holds an anchor, so only the places and the lines that hold them are
// visited. What a region cannot hold (a line that may be too long, the file's last
// unterminated line) goes line by line.
//
// The block search and the counting of a region are written once (accounting/log_scan_level.h)
// and built for each processor level the program runs on: the build's own vectors (SSE2,
// AVX2, NEON) and, in a build for an older x86-64 level, AVX2, taken where the processor has
// it. A build without vectors (DOS) scans line by line only.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "accounting/activity_counts.h"
#include "accounting/log_reader.h"

// Adds the door's events of one log line to counters 4 to 10 of counts.
void countLogLine(std::string_view line, ActivityCounts& counts);

// How a scan goes: Lines, line by line by the line rule (the only way of a build without
// vectors); Build, by regions with the build's own vectors; Wide, by regions with AVX2 in a
// build for an older x86-64 level.
enum class ScanLevel : std::uint8_t { Lines, Build, Wide };

// The levels this program holds and this processor runs, Lines first; the last is the fastest.
std::vector<ScanLevel> runnableScanLevels();
ScanLevel fastestScanLevel();
const char* scanLevelName(ScanLevel level);

// Counts the door's events of every line from the reader's position to the end of the file,
// as countLogLine counts the lines that nextLogLine gives; a level this processor cannot run
// goes line by line. False on a read failure (reader.errorCode set).
[[nodiscard]] bool scanLog(LogReader& reader, ActivityCounts& counts, ScanLevel level);

// Two ASCII letters, `distance` bytes apart (1 to 8), matched in either case.
struct LogAnchor {
  char first;
  char second;
  std::uint8_t distance;
};
// The anchors of the block search: the door's phrases each hold exactly one (log_scan.cpp
// checks that). They are constants so that the search compares with constants and loads
// bytes at equal distances once.
constexpr LogAnchor kLogAnchors[] = {{'p', 'k', 3}, {'m', 's', 7}, {'g', 'l', 3}};

// What the block search noted of the last clean region (the room taken by its first):
// bit i of lineFeeds[w] is set when byte 64 * w + i is an LF; lineStarts[w] is where the line
// in progress at block w's start begins; anchorPlaces are the offsets of its anchor places, in
// order; loneReturns tells whether a lone CR may stand in it (when false, none does);
// denseRegion whether its places were many, so that the next region's search looks for lone
// CRs itself. exactUntil: the lines beginning before this offset go line by line (kept in the
// reader, which moves it with the bytes).
struct LogRegions {
  std::vector<std::uint64_t> lineFeeds;
  std::vector<std::uint32_t> lineStarts;
  std::vector<std::uint32_t> anchorPlaces;
  std::size_t anchorPlaceCount = 0;
  bool loneReturns = false;
  bool denseRegion = false;
  // The blocks holding anchors, in order, with their anchor bits (the search's own record).
  std::vector<std::uint32_t> anchorBlocks;
  std::vector<std::uint64_t> anchorBits;
};

// Whole LF-ended lines [begin, end) of the reader's bytes.
struct LogRegion {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// The clean region that starts at the reader's position (reading more first when little is
// left), possibly empty, searched at level (Build or Wide); the reader's position moves to its
// end, and reader.keptOffset says how far the lines after it go line by line. False on a read
// failure (errorCode set).
[[nodiscard]] bool takeCleanRegion(LogReader& reader, LogRegions& regions, LogRegion& region,
                                   ScanLevel level);

// Whether the region's LF-ended line [lineStart, lineFeed] holds a CR before the byte ahead of
// its LF: then FileReadLine reads it as several lines.
bool regionLineHoldsReturn(const LogReader& reader, std::size_t lineStart, std::size_t lineFeed,
                           ScanLevel level);

// Offset of the first byte of the region's LF-ended line that holds buffer offset at: after
// the last LF before it in its block, or else where its block's line in progress began. No
// branch.
inline std::size_t regionLineStart(const LogRegions& regions, std::size_t at) {
  const std::size_t word = at / 64;
  const std::uint64_t here = regions.lineFeeds[word] & ((std::uint64_t{1} << (at % 64)) - 1);
  const std::size_t afterHere = 64 * word + 64 - static_cast<std::size_t>(std::countl_zero(here));
  // A mask, not a branch: whether the line starts in the same block is true or false at random.
  const std::size_t inBlock = std::size_t{0} - static_cast<std::size_t>(here != 0);
  return (afterHere & inBlock) | (regions.lineStarts[word] & ~inBlock);
}

// Offset of the LF that ends the region's line holding buffer offset at; as above, the same
// block and the next are looked at without a branch.
inline std::size_t regionLineFeed(const LogRegions& regions, std::size_t at) {
  std::size_t word = at / 64;
  const std::uint64_t here = regions.lineFeeds[word] & (~std::uint64_t{0} << (at % 64));
  const std::uint64_t after = regions.lineFeeds[word + 1];
  if ((here | after) != 0) {
    const std::size_t atHere = 64 * word + static_cast<std::size_t>(std::countr_zero(here));
    const std::size_t atAfter = 64 * word + 64 + static_cast<std::size_t>(std::countr_zero(after));
    return here != 0 ? atHere : atAfter;
  }
  std::uint64_t feeds = 0;
  for (++word; feeds == 0;) feeds = regions.lineFeeds[++word];
  return 64 * word + static_cast<std::size_t>(std::countr_zero(feeds));
}
