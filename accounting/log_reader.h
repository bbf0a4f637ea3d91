#pragma once
// Streams the lines of an open file in large reads, with exactly the line rules of
// FileReadLine and the end test of FileAtEnd, so that a long activity log costs neither one
// system call per line nor memory that grows with it:
// - a line ends at the first CR (the byte after it is skipped, whatever it is) or, where the
//   file layer takes LF alone as a line end (FileLineFeedEndsLine), LF (support/line_rule.h);
// - a final Ctrl-Z is dropped from a line;
// - no terminator within maxLength bytes is a failure (code 83, "Buffer too small");
// - a last line without terminator is a line.
//
// Besides line by line, the reader hands out clean regions (only where LF ends a line): runs of
// whole LF-ended lines in which no line, as FileReadLine reads it, reaches maxLength bytes. A
// line read that way begins after every LF; within an LF-ended line it also begins after each
// lone CR (one not followed by an LF) and the byte after it, so an LF-ended line without a lone
// CR is one line, and one with it several, all within it. The block search that proved the
// region clean also noted, 64 bytes at a time, every LF, every place where an anchor (two
// letters at a fixed distance, compared without case) stands, and, where places are many,
// whether a lone CR stands anywhere (where they are few, the caller looks at the lines of the
// places for one), so a caller visits only those places and the lines that hold them. What a region cannot hold
// (a line that may be too long, the file's last unterminated line) is left to the
// line-by-line road (exactUntil).

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#if defined(__AVX2__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "support/file.h"

// Bytes read at a time: the file layer's read size.
inline std::size_t LogReadSize() { return static_cast<std::size_t>(FileReadSize()); }

// Two ASCII letters, `distance` bytes apart (1 to 8), matched in either case.
struct LogAnchor {
  char first;
  char second;
  std::uint8_t distance;
};
// The anchors the block search looks for: the door's phrases each hold one (the scanner
// checks that). They are constants so that the search compares with constants and loads
// bytes at equal distances once.
constexpr LogAnchor kLogAnchors[] = {{'p', 'k', 3}, {'m', 's', 7}, {'g', 'l', 3}};
constexpr int kLogAnchorCount = 3;

struct LogReader {
  FileHandle handle = -1;
  std::int32_t maxLength = 0;
  bool lineFeedEndsLine = false;       // the file layer's rule, taken once
  bool wideSearch = false;             // the AVX2 block search, in an SSE2 build (LogSearch)
  std::vector<unsigned char> buffer;   // capacity bytes plus slack, allocated once
  std::size_t origin = 0;              // where in buffer offset 0 is: a 64-byte boundary
  std::size_t capacity = 0;
  std::size_t begin = 0;               // offset of the next line; may pass filled by one
  std::size_t filled = 0;              // bytes of the file held in buffer
  bool endOfFile = false;              // a read came back short: nothing lies beyond filled
  std::int16_t errorCode = 0;          // the failure's file-layer code
  // Lines beginning before this offset are to be read one by one (nextLogLine).
  std::size_t exactUntil = 0;
  // Of the last clean region (allocated by the first): bit i of lineFeeds[w] is set when byte
  // 64 * w + i is an LF; lineStarts[w] is where the line in progress at block w's start
  // begins; anchorPlaces are the offsets of its anchor places, in order; loneReturns tells
  // whether a lone CR may stand in it (when false, none does); denseRegion whether its places
  // were many, so that the next region's search looks for lone CRs itself.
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

// The bytes held, from offset 0; the 64 bytes before it and 128 after the data may be read.
inline const unsigned char* logBytes(const LogReader& reader) {
  return reader.buffer.data() + reader.origin;
}

enum class LogLineStatus { Line, End, Failed };

// Which block search a reader takes. Fastest: the build's own, or, in a build for an older
// processor level (SSE2), the AVX2 one where the processor has AVX2, chosen at the start.
// BuildLevel: always the build's own, so that tests keep it tested on any processor.
enum class LogSearch { Fastest, BuildLevel };

// Starts reading at the handle's current position. capacity is raised to 2 * maxLength + 64
// when it is less, and to a multiple of 64. Offsets below are offsets from logBytes.
void startLogReader(LogReader& reader, FileHandle handle, std::int32_t maxLength,
                    std::size_t capacity = LogReadSize(), LogSearch search = LogSearch::Fastest);

// The next line: Line with its bytes (valid until the next call), End when nothing is left to
// read (what FileReadLine reports as "Input past end"), or Failed with errorCode set.
LogLineStatus nextLogLine(LogReader& reader, std::string_view& line);

// True when no byte is left to read; a read failure also counts as the end.
bool logReaderAtEnd(LogReader& reader);

// Whole LF-ended lines [begin, end) of the buffer (see above); the anchor places found in them
// are the reader's anchorPlaces[0, anchorPlaceCount).
struct LogRegion {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// The clean region that starts at the reader's position (reading more first when little is
// left), possibly empty; the reader's position moves to its end, and exactUntil says how far
// the lines after it must be read one by one. False on a read failure (errorCode set).
[[nodiscard]] bool takeCleanRegion(LogReader& reader, LogRegion& region);

// Offset of the first byte of the region's LF-ended line that holds buffer offset at: after
// the last LF before it in its block, or else where its block's line in progress began. No
// branch.
inline std::size_t regionLineStart(const LogReader& reader, std::size_t at) {
  const std::size_t word = at / 64;
  const std::uint64_t here = reader.lineFeeds[word] & ((std::uint64_t{1} << (at % 64)) - 1);
  const std::size_t afterHere = 64 * word + 64 - static_cast<std::size_t>(std::countl_zero(here));
  // A mask, not a branch: whether the line starts in the same block is true or false at random.
  const std::size_t inBlock = std::size_t{0} - static_cast<std::size_t>(here != 0);
  return (afterHere & inBlock) | (reader.lineStarts[word] & ~inBlock);
}

// Offset of the LF that ends the region's line holding buffer offset at; as above, the same
// block and the next are looked at without a branch.
inline std::size_t regionLineFeed(const LogReader& reader, std::size_t at) {
  std::size_t word = at / 64;
  const std::uint64_t here = reader.lineFeeds[word] & (~std::uint64_t{0} << (at % 64));
  const std::uint64_t after = reader.lineFeeds[word + 1];
  if ((here | after) != 0) {
    const std::size_t atHere = 64 * word + static_cast<std::size_t>(std::countr_zero(here));
    const std::size_t atAfter = 64 * word + 64 + static_cast<std::size_t>(std::countr_zero(after));
    return here != 0 ? atHere : atAfter;
  }
  std::uint64_t feeds = 0;
  for (++word; feeds == 0;) feeds = reader.lineFeeds[++word];
  return 64 * word + static_cast<std::size_t>(std::countr_zero(feeds));
}

// Bit i set when data[i] is a CR, for i in 0..63 (data may be read 64 bytes far).
inline std::uint64_t returnBits(const unsigned char* data) {
#if defined(__AVX2__)
  const __m256i cr = _mm256_set1_epi8(13);
  const auto low = static_cast<std::uint32_t>(_mm256_movemask_epi8(
      _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(data)), cr)));
  const auto high = static_cast<std::uint32_t>(_mm256_movemask_epi8(
      _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + 32)), cr)));
  return low | std::uint64_t{high} << 32;
#elif defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8(13);
  std::uint64_t bits = 0;
  for (int offset = 0; offset < 64; offset += 16) {
    const auto part = static_cast<std::uint32_t>(_mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + offset)), cr)));
    bits |= std::uint64_t{part} << offset;
  }
  return bits;
#else
  std::uint64_t bits = 0;
  for (int i = 0; i < 64; ++i) bits |= std::uint64_t{data[i] == 13} << i;
  return bits;
#endif
}

// Whether the region's LF-ended line [lineStart, lineFeed] holds a CR before the byte ahead
// of its LF: then FileReadLine reads it as several lines. Most lines are looked at in one
// step of 64 bytes.
inline bool regionLineHoldsReturn(const LogReader& reader, std::size_t lineStart, std::size_t lineFeed) {
  const unsigned char* data = logBytes(reader);
  const std::size_t length = lineFeed > lineStart ? lineFeed - 1 - lineStart : 0;  // bytes to look at
  for (std::size_t from = 0;; from += 64) {
    const std::size_t left = length - from;
    const std::uint64_t inLine = left >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << left) - 1;
    if ((returnBits(data + lineStart + from) & inLine) != 0) return true;
    if (left <= 64) return false;
  }
}
