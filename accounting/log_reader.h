#pragma once
// Streams the lines of an open file in large reads, with exactly the line rules of
// FileReadLine and the end test of FileAtEnd, so that a long activity log costs neither one
// system call per line nor memory that grows with it:
// - a line ends at the first CR (the byte after it is skipped, whatever it is) or LF;
// - a final Ctrl-Z is dropped from a line;
// - no terminator within maxLength bytes is a failure (code 83, "Buffer too small");
// - a last line without terminator is a line.
//
// Each buffer load is searched once, 64 bytes at a time, for line ends and for up to four
// four-byte anchors (letters compared without case), so that per line only a few bit operations
// are left: finding the line's end, and telling whether an anchor begins inside it.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "support/file.h"
#include "support/platform.h"

constexpr int kMaxAnchors = 4;
// Bytes read at a time: the platform's read size.
inline std::size_t LogReadSize() { return static_cast<std::size_t>(kPlatformReadSize); }

struct LogReader {
  FileHandle handle = -1;
  std::int32_t maxLength = 0;
  std::vector<unsigned char> buffer;   // capacity bytes plus slack, allocated once
  std::size_t capacity = 0;
  std::size_t begin = 0;               // offset of the next line; may pass filled by one
  std::size_t filled = 0;              // bytes of the file held in buffer
  bool endOfFile = false;              // a read came back short: nothing lies beyond filled
  std::int16_t errorCode = 0;          // the failure's file-layer code
  std::vector<std::uint64_t> lineEnds;    // bit i: buffer[i] is a CR or an LF
  std::vector<std::uint64_t> returns;     // bit i: buffer[i] is a CR
  std::vector<std::uint64_t> anchorHits;  // bit i: an anchor begins at buffer[i]
  unsigned char anchors[kMaxAnchors][4] = {};  // letters in small letters
  int anchorCount = 0;
  std::size_t nextAnchor = 0;          // an anchor hit at or after it is not yet known; 0
                                       // after a refill
};

enum class LogLineStatus { Line, End, Failed };

// Starts reading at the handle's current position. capacity must be at least 2 * maxLength;
// each anchor is four bytes, ASCII letters and blanks (at most kMaxAnchors anchors).
void startLogReader(LogReader& reader, FileHandle handle, std::int32_t maxLength,
                    std::size_t capacity = LogReadSize(),
                    std::initializer_list<std::string_view> anchors = {});

// The next line: Line with its bytes (valid until the next call), End when nothing is left to
// read (what FileReadLine reports as "Input past end"), or Failed with errorCode set.
LogLineStatus nextLogLine(LogReader& reader, std::string_view& line);

// True when no byte is left to read; a read failure also counts as the end.
bool logReaderAtEnd(LogReader& reader);

// Like nextLogLine followed by logReaderAtEnd, over and over, until a line that holds an
// anchor: the lines passed over hold none, and End means the file ended after them.
LogLineStatus nextAnchoredLine(LogReader& reader, std::string_view& line);

// Offset of the first set bit of bits in [from, limit), or limit; bits must cover limit.
inline std::size_t firstSetBit(const std::uint64_t* bits, std::size_t from, std::size_t limit) {
  if (from >= limit) return limit;
  std::size_t word = from / 64;
  std::uint64_t pending = bits[word] & (~std::uint64_t{0} << (from % 64));
  for (;;) {
    if (pending != 0) {
      const std::size_t found = 64 * word + static_cast<std::size_t>(std::countr_zero(pending));
      return found < limit ? found : limit;
    }
    if (64 * ++word >= limit) return limit;
    pending = bits[word];
  }
}

// Offset within line (a line just returned) of the first anchor beginning at or after from
// and lying wholly inside the line, or line.size() when there is none.
inline std::size_t nextAnchorInLine(const LogReader& reader, std::string_view line,
                                    std::size_t from) {
  if (line.size() < 4 || from > line.size() - 4) return line.size();
  const auto start = static_cast<std::size_t>(
      reinterpret_cast<const unsigned char*>(line.data()) - reader.buffer.data());
  const std::size_t lastBegin = start + line.size() - 4;  // an anchor must end inside the line
  const std::size_t hit = firstSetBit(reader.anchorHits.data(), start + from, lastBegin + 1);
  return hit <= lastBegin ? hit - start : line.size();
}
