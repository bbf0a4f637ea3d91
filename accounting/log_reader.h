#pragma once
// Streams the lines of an open file in large reads, with exactly the line rules of
// FileReadLine and the end test of FileAtEnd, so that a long activity log costs neither one
// system call per line nor memory that grows with it:
// - a line ends at the first CR (the byte after it is skipped, whatever it is) or LF;
// - a final Ctrl-Z is dropped from a line;
// - no terminator within maxLength bytes is a failure (code 83, "Buffer too small");
// - a last line without terminator is a line.
//
// Besides line by line, the reader hands out clean regions: runs of whole lines in which every
// CR is followed by an LF and no line reaches maxLength bytes. There a line begins exactly
// after each LF, so a caller needs no line-by-line walk: the block search that proved the
// region clean also noted, 64 bytes at a time, every LF and every place where an anchor (two
// letters at a fixed distance, compared without case) stands, and the caller visits only
// those places. What a clean region cannot hold (a lone CR, a line that may be too long, the
// file's last unterminated line) is left to the line-by-line road (exactUntil).

#include <bit>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "support/file.h"
#include "support/platform.h"

// Bytes read at a time: the platform's read size.
inline std::size_t LogReadSize() { return static_cast<std::size_t>(kPlatformReadSize); }

// Two ASCII letters, `distance` bytes apart (1 to 8), matched in either case.
struct LogAnchor {
  char first;
  char second;
  std::uint8_t distance;
};
constexpr int kMaxAnchors = 3;

struct LogReader {
  FileHandle handle = -1;
  std::int32_t maxLength = 0;
  std::vector<unsigned char> buffer;   // capacity bytes plus slack, allocated once
  std::size_t capacity = 0;
  std::size_t begin = 0;               // offset of the next line; may pass filled by one
  std::size_t filled = 0;              // bytes of the file held in buffer
  bool endOfFile = false;              // a read came back short: nothing lies beyond filled
  std::int16_t errorCode = 0;          // the failure's file-layer code
  // Lines beginning before this offset are to be read one by one (nextLogLine).
  std::size_t exactUntil = 0;
  // Of the last clean region: bit i of lineFeeds[w] is set when buffer[64 * w + i] is an LF;
  // the blocks holding anchors, in order, with their anchor bits.
  std::vector<std::uint64_t> lineFeeds;
  std::vector<std::uint32_t> anchorBlocks;
  std::vector<std::uint64_t> anchorBits;
  std::size_t anchorBlockCount = 0;
  unsigned char anchorFirst[kMaxAnchors] = {};   // small letters; missing anchors repeat the first
  unsigned char anchorSecond[kMaxAnchors] = {};
  std::uint8_t anchorDistance[kMaxAnchors] = {};
  int anchorCount = 0;
};

enum class LogLineStatus { Line, End, Failed };

// Starts reading at the handle's current position. capacity must be at least 2 * maxLength.
void startLogReader(LogReader& reader, FileHandle handle, std::int32_t maxLength,
                    std::size_t capacity = LogReadSize(),
                    std::initializer_list<LogAnchor> anchors = {});

// The next line: Line with its bytes (valid until the next call), End when nothing is left to
// read (what FileReadLine reports as "Input past end"), or Failed with errorCode set.
LogLineStatus nextLogLine(LogReader& reader, std::string_view& line);

// True when no byte is left to read; a read failure also counts as the end.
bool logReaderAtEnd(LogReader& reader);

// Whole lines [begin, end) of the buffer, all clean (see above); the anchor places found in
// them are those of the reader's anchorBlocks with offsets below end.
struct LogRegion {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// The clean region that starts at the reader's position (reading more first when little is
// left), possibly empty; the reader's position moves to its end, and exactUntil says how far
// the lines after it must be read one by one. False on a read failure (errorCode set).
[[nodiscard]] bool takeCleanRegion(LogReader& reader, LogRegion& region);

// Offset of the first byte of the region's line that holds buffer offset at.
inline std::size_t regionLineStart(const LogReader& reader, const LogRegion& region,
                                   std::size_t at) {
  std::size_t word = at / 64;
  std::uint64_t before = reader.lineFeeds[word] & ((std::uint64_t{1} << (at % 64)) - 1);
  while (before == 0) {
    if (word <= region.begin / 64) return region.begin;
    before = reader.lineFeeds[--word];
  }
  return 64 * word + 64 - static_cast<std::size_t>(std::countl_zero(before));
}
