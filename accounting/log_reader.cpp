#include "accounting/log_reader.h"

#include <algorithm>
#include <cstring>

#if defined(__AVX2__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr unsigned char kCr = 13;
constexpr unsigned char kLf = 10;
constexpr unsigned char kCtrlZ = 26;
// Bytes readable past the data, so that the 64-byte blocks, their anchors' second letters and
// the callers' phrase comparisons may run over the end.
constexpr std::size_t kSlack = 128;

// Blocks searched for one region at most (32 KiB): its bytes are still in the processor's
// nearest cache when the caller visits its anchor places.
constexpr std::size_t kRegionBlocks = 512;

// x | 0x20 is the small letter exactly when x is an ASCII letter in either case.
constexpr unsigned char kSmallLetterBit = 0x20;

// What the search of one 64-byte block found: bit i for byte i.
struct BlockBits {
  std::uint64_t lineFeeds;
  std::uint64_t anchors;
};

#if defined(__AVX2__) || defined(__SSE2__)
#if defined(__AVX2__)
using Vector = __m256i;
constexpr int kStep = 32;
Vector load(const unsigned char* at) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)); }
Vector broadcast(unsigned char c) { return _mm256_set1_epi8(static_cast<char>(c)); }
Vector same(Vector a, Vector b) { return _mm256_cmpeq_epi8(a, b); }
Vector either(Vector a, Vector b) { return _mm256_or_si256(a, b); }
Vector both(Vector a, Vector b) { return _mm256_and_si256(a, b); }
std::uint64_t bitsOf(Vector v) { return static_cast<std::uint32_t>(_mm256_movemask_epi8(v)); }
#else
using Vector = __m128i;
constexpr int kStep = 16;
Vector load(const unsigned char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }
Vector broadcast(unsigned char c) { return _mm_set1_epi8(static_cast<char>(c)); }
Vector same(Vector a, Vector b) { return _mm_cmpeq_epi8(a, b); }
Vector either(Vector a, Vector b) { return _mm_or_si128(a, b); }
Vector both(Vector a, Vector b) { return _mm_and_si128(a, b); }
std::uint64_t bitsOf(Vector v) { return static_cast<std::uint32_t>(_mm_movemask_epi8(v)); }
#endif

// No branch: every anchor is compared everywhere, kStep bytes at a time.
inline BlockBits searchBlock(const unsigned char* block) {
  const Vector lf = broadcast(kLf), smallBit = broadcast(kSmallLetterBit);
  BlockBits bits{0, 0};
  for (int offset = 0; offset < 64; offset += kStep) {
    const unsigned char* at = block + offset;
    const Vector bytes = load(at);
    const Vector small = either(bytes, smallBit);
    Vector anchors = broadcast(0);
    for (const LogAnchor& anchor : kLogAnchors) {
      const Vector second = either(load(at + anchor.distance), smallBit);
      anchors = either(anchors, both(same(small, broadcast(static_cast<unsigned char>(anchor.first) | kSmallLetterBit)),
                                     same(second, broadcast(static_cast<unsigned char>(anchor.second) | kSmallLetterBit))));
    }
    bits.lineFeeds |= bitsOf(same(bytes, lf)) << offset;
    bits.anchors |= bitsOf(anchors) << offset;
  }
  return bits;
}

#else
// Without vectors, a plain loop; kept small for the builds that have none.
BlockBits searchBlock(const unsigned char* block) {
  BlockBits bits{0, 0};
  for (int i = 0; i < 64; ++i) {
    const std::uint64_t bit = std::uint64_t{1} << i;
    if (block[i] == kLf) bits.lineFeeds |= bit;
    for (const LogAnchor& anchor : kLogAnchors) {
      if ((block[i] | kSmallLetterBit) == (static_cast<unsigned char>(anchor.first) | kSmallLetterBit) &&
          (block[i + anchor.distance] | kSmallLetterBit) == (static_cast<unsigned char>(anchor.second) | kSmallLetterBit)) {
        bits.anchors |= bit;
      }
    }
  }
  return bits;
}

#endif

std::size_t available(const LogReader& reader) {
  return reader.filled > reader.begin ? reader.filled - reader.begin : 0;
}

// Moves what is left to the front and reads as much as fits. The read lands on a 64-byte
// boundary, where the system copies fastest, so what is left goes just before one. False on a
// read failure.
bool refill(LogReader& reader) {
  unsigned char* data = reader.buffer.data() + reader.origin;
  const std::size_t keep = available(reader);
  // The byte after a CR that ended the buffer is still to be skipped.
  const std::size_t skip = reader.begin > reader.filled ? reader.begin - reader.filled : 0;
  const std::size_t moved = std::min(reader.begin, reader.filled);
  const std::size_t pad = (64 - keep % 64) % 64;
  if (keep > 0) std::memmove(data + pad, data + reader.begin, keep);
  reader.exactUntil = reader.exactUntil > moved ? reader.exactUntil - moved + pad : 0;
  const auto room = static_cast<std::int32_t>(reader.capacity - pad - keep);
  const std::int32_t got = FileRead(reader.handle, data + pad + keep, room);
  if (FileErrorFlag() && FileErrorCode() != ErrorCode::InputPastEnd) {
    reader.errorCode = FileErrorCode();
    reader.begin = 0;
    reader.filled = 0;
    return false;
  }
  if (got < room) reader.endOfFile = true;
  const std::size_t held = keep + static_cast<std::size_t>(std::max(got, 0));
  reader.filled = pad + held;
  reader.begin = pad + std::min(skip, held);
  return true;
}

}  // namespace

void startLogReader(LogReader& reader, FileHandle handle, std::int32_t maxLength,
                    std::size_t capacity) {
  reader = LogReader{};
  reader.handle = handle;
  reader.maxLength = maxLength;
  // Room for two lines after what a refill keeps and the bytes that align its read.
  const auto minimum = static_cast<std::size_t>(2 * std::max(maxLength, 1)) + 64;
  reader.capacity = (std::max(capacity, minimum) + 63) / 64 * 64;
  // Zero-filled, so that the block searches running into the slack never look at undefined
  // bytes.
  reader.buffer.assign(reader.capacity + kSlack + 64, 0);
  const auto address = reinterpret_cast<std::uintptr_t>(reader.buffer.data());
  reader.origin = (64 - address % 64) % 64;
  const std::size_t blocks = reader.capacity / 64 + 1;
  reader.lineFeeds.assign(blocks, 0);
  reader.anchorBlocks.assign(blocks, 0);
  reader.anchorBits.assign(blocks, 0);
}

namespace {

// The line at the reader's position, by the rules above; advances past it.
LogLineStatus readLine(LogReader& reader, std::string_view& line) {
  const auto maxLength = static_cast<std::size_t>(std::max(reader.maxLength, 0));
  if (maxLength == 0) {
    reader.errorCode = ErrorCode::BufferTooSmall;
    return LogLineStatus::Failed;
  }
  if (available(reader) < maxLength && !reader.endOfFile && !refill(reader)) {
    return LogLineStatus::Failed;
  }
  const std::size_t avail = available(reader);
  if (avail == 0) return LogLineStatus::End;

  const unsigned char* bytes = logBytes(reader) + reader.begin;
  const std::size_t window = std::min(avail, maxLength);
  std::size_t length = 0;
  const unsigned char lineFeedEnds = kPlatformLineFeedEndsLine ? kLf : kCr;
  while (length < window && bytes[length] != kCr && bytes[length] != lineFeedEnds) ++length;
  if (length < window) {
    reader.begin += length + (bytes[length] == kCr ? 2 : 1);
  } else if (window == maxLength && !(length == 1 && bytes[0] == kCtrlZ)) {
    reader.errorCode = ErrorCode::BufferTooSmall;
    return LogLineStatus::Failed;
  } else {
    // The last line, without terminator; or a full window of one Ctrl-Z, which FileReadLine
    // drops before it looks at the length, leaving an empty line.
    reader.begin += length;
  }
  if (length > 0 && bytes[length - 1] == kCtrlZ) --length;
  line = std::string_view(reinterpret_cast<const char*>(bytes), length);
  return LogLineStatus::Line;
}

}  // namespace

LogLineStatus nextLogLine(LogReader& reader, std::string_view& line) {
  return readLine(reader, line);
}

bool logReaderAtEnd(LogReader& reader) {
  if (reader.begin < reader.filled) return false;
  if (reader.endOfFile) return true;
  if (!refill(reader)) return true;
  return reader.begin >= reader.filled;
}

namespace {

// Offset just past the last LF noted in the blocks [firstWord, word), at or after begin; begin
// when there is none.
std::size_t afterLastLineFeed(const LogReader& reader, std::size_t begin, std::size_t word) {
  while (word > begin / 64) {
    const std::uint64_t feeds = reader.lineFeeds[--word];
    if (feeds != 0) return 64 * word + 64 - static_cast<std::size_t>(std::countl_zero(feeds));
  }
  return begin;
}

// For a block without an LF: whether the line that runs through it, from lineStart, reaches
// maxLength bytes before its end (a CR or an LF; the data's end counts as one when the data
// stops short of maxLength bytes).
bool lineTooLong(const LogReader& reader, std::size_t lineStart, std::size_t word, std::size_t maxLength) {
  // Ending in the next block, it would be short enough; were that block without an LF too,
  // it is looked at in its turn.
  if (64 * word + 128 - lineStart <= maxLength) return false;
  const unsigned char* data = logBytes(reader);
  const std::size_t limit = std::min(lineStart + maxLength, reader.filled);
  for (std::size_t at = 64 * word; at < limit; ++at) {
    if (data[at] == kCr || data[at] == kLf) return false;
  }
  return limit == lineStart + maxLength;
}

}  // namespace

// The blocks from the one holding the reader's position are searched until the first that
// breaks the region's promise: a line, as FileReadLine reads it, reaching maxLength bytes
// before its end (taking the data's end as a line end, so that a long last line is caught
// too). Only a block without an LF can hold such a line, so only those are looked at closely.
// The region then ends at the start of the LF-delimited line in progress, and the
// line-by-line road takes over to the end of that block. Without such a block it ends after
// the last LF searched; what follows is read again, after the next refill, or, at the end of
// the file, line by line.
bool takeCleanRegion(LogReader& reader, LogRegion& region) {
  const auto maxLength = static_cast<std::size_t>(std::max(reader.maxLength, 1));
  if (available(reader) < maxLength && !reader.endOfFile && !refill(reader)) return false;
  const std::size_t begin = reader.begin, filled = reader.filled;
  region.begin = region.end = begin;
  reader.anchorBlockCount = 0;
  if (begin >= filled) return true;

  const unsigned char* data = logBytes(reader);
  const std::size_t firstWord = begin / 64, lastWord = (filled - 1) / 64;
  const std::size_t stopWord = std::min(lastWord, firstWord + kRegionBlocks - 1);
  const std::uint64_t all = ~std::uint64_t{0};
  const std::uint64_t fromBegin = all << (begin % 64);
  const std::uint64_t beforeEnd = filled % 64 == 0 ? all : ~(all << (filled % 64));
  std::size_t count = 0;
  // One block; false when it breaks the promise. valid: its bytes of the data from begin on.
  auto searchOne = [&](std::size_t word, std::uint64_t valid) {
    const BlockBits bits = searchBlock(data + 64 * word);
    const std::uint64_t lineFeeds = bits.lineFeeds & valid;
    if (lineFeeds == 0 &&
        lineTooLong(reader, afterLastLineFeed(reader, begin, word), word, maxLength)) {
      return false;
    }
    reader.lineFeeds[word] = lineFeeds;
    reader.anchorBlocks[count] = static_cast<std::uint32_t>(word);
    reader.anchorBits[count] = bits.anchors & valid;
    count += (bits.anchors & valid) != 0;
    return true;
  };
  // Only the first block and the data's last may be partly valid.
  std::size_t word = firstWord;
  bool clean = searchOne(word, fromBegin & (word == lastWord ? beforeEnd : all));
  while (clean && word < stopWord) {
    ++word;
    clean = searchOne(word, word == lastWord ? beforeEnd : all);
  }
  if (clean) ++word;  // past the blocks searched
  reader.anchorBlockCount = count;
  region.end = afterLastLineFeed(reader, begin, word);
  reader.begin = region.end;
  if (!clean) {
    reader.exactUntil = std::min(64 * word + 64, filled);
  } else if (stopWord == lastWord && reader.endOfFile) {
    reader.exactUntil = filled;
  } else if (region.end == begin) {
    // No whole line: one whose end is not read yet (what is left is too long to refill).
    reader.exactUntil = begin + 1;
  }
  return true;
}
