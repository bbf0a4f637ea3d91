#include "accounting/log_reader.h"

#include <algorithm>
#include <bit>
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
constexpr std::int16_t kBufferTooSmall = 83;
constexpr std::int16_t kInputPastEnd = 62;
// Bytes readable past the data, so that the 64-byte blocks and their anchor look-ahead may
// run over the end.
constexpr std::size_t kSlack = 128;

// The small letter of an ASCII letter: x | 0x20 equals it exactly when x is that letter in
// either case. For a blank it also lets a NUL through: a false hit, which callers check.
constexpr unsigned char kSmallLetterBit = 0x20;

// Four bytes at at, read as one number (the byte order does not matter: both sides agree).
std::uint32_t fourBytes(const unsigned char* at) {
  std::uint32_t bytes;
  std::memcpy(&bytes, at, 4);
  return bytes;
}

// The anchors as folded four-byte numbers, and their distinct first two letters.
struct AnchorSet {
  std::uint32_t anchors[kMaxAnchors] = {};
  int anchorCount = 0;
  std::uint16_t pairs[kMaxAnchors] = {};
  int pairCount = 0;
};

// Missing anchors and pairs repeat the first, so that loops over them can run a fixed count.
AnchorSet anchorSet(const LogReader& reader) {
  AnchorSet set;
  set.anchorCount = reader.anchorCount;
  for (int a = 0; a < reader.anchorCount; ++a) {
    set.anchors[a] = fourBytes(reader.anchors[a]);
    std::uint16_t pair;
    std::memcpy(&pair, reader.anchors[a], 2);
    bool known = false;
    for (int p = 0; p < set.pairCount; ++p) known = known || set.pairs[p] == pair;
    if (!known) set.pairs[set.pairCount++] = pair;
  }
  for (int a = set.anchorCount; a < kMaxAnchors; ++a) set.anchors[a] = set.anchors[0];
  for (int p = set.pairCount; p < kMaxAnchors; ++p) set.pairs[p] = set.pairs[0];
  return set;
}

constexpr std::uint32_t kFoldFour = 0x20202020u;
static_assert(kMaxAnchors == 4, "the anchor comparisons below are written out for four");

// Bit i set when one of the anchors begins at data[i], for i in 0..63; pairHits holds the
// offsets where one of their first two letters stand.
std::uint64_t anchorBits(const unsigned char* data, std::uint64_t pairHits, const AnchorSet& set) {
  std::uint64_t hits = 0;
  for (; pairHits != 0; pairHits &= pairHits - 1) {
    const auto bit = static_cast<unsigned>(std::countr_zero(pairHits));
    const std::uint32_t folded = fourBytes(data + bit) | kFoldFour;
    const bool found = (folded == set.anchors[0]) | (folded == set.anchors[1]) |
                       (folded == set.anchors[2]) | (folded == set.anchors[3]);
    hits |= static_cast<std::uint64_t>(found) << bit;
  }
  return hits;
}

#if defined(__AVX2__) || defined(__SSE2__)
#if defined(__AVX2__)
using Vector = __m256i;
constexpr int kStep = 32;
Vector load(const unsigned char* at) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)); }
Vector broadcast8(unsigned char c) { return _mm256_set1_epi8(static_cast<char>(c)); }
Vector broadcast16(std::uint16_t pair) { return _mm256_set1_epi16(static_cast<short>(pair)); }
Vector same8(Vector a, Vector b) { return _mm256_cmpeq_epi8(a, b); }
Vector same16(Vector a, Vector b) { return _mm256_cmpeq_epi16(a, b); }
Vector either(Vector a, Vector b) { return _mm256_or_si256(a, b); }
std::uint64_t bitsOf(Vector v) { return static_cast<std::uint32_t>(_mm256_movemask_epi8(v)); }
#else
using Vector = __m128i;
constexpr int kStep = 16;
Vector load(const unsigned char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }
Vector broadcast8(unsigned char c) { return _mm_set1_epi8(static_cast<char>(c)); }
Vector broadcast16(std::uint16_t pair) { return _mm_set1_epi16(static_cast<short>(pair)); }
Vector same8(Vector a, Vector b) { return _mm_cmpeq_epi8(a, b); }
Vector same16(Vector a, Vector b) { return _mm_cmpeq_epi16(a, b); }
Vector either(Vector a, Vector b) { return _mm_or_si128(a, b); }
std::uint64_t bitsOf(Vector v) { return static_cast<std::uint32_t>(_mm_movemask_epi8(v)); }
#endif

// Sets the line-end and anchor bits of the buffer's data, kStep bytes at a time. Anchors are
// found through their first two letters, compared as 16-bit lanes at even and at odd offsets;
// the few places found that way are then compared whole.
void scanBuffer(LogReader& reader) {
  const Vector cr = broadcast8(kCr), lf = broadcast8(kLf), small = broadcast8(kSmallLetterBit);
  const AnchorSet set = anchorSet(reader);
  Vector pairs[kMaxAnchors];
  for (int p = 0; p < kMaxAnchors; ++p) pairs[p] = broadcast16(set.pairs[p]);
  constexpr std::uint64_t kEvenBits = 0x5555555555555555u;
  const unsigned char* data = reader.buffer.data();
  const std::size_t words = (reader.filled + 63) / 64;
  for (std::size_t w = 0; w < words; ++w) {
    const unsigned char* block = data + 64 * w;
    std::uint64_t ends = 0, returns = 0, pairHits = 0;
    for (int offset = 0; offset < 64; offset += kStep) {
      const Vector bytes = load(block + offset);
      const Vector isReturn = same8(bytes, cr);
      returns |= bitsOf(isReturn) << offset;
      ends |= bitsOf(either(isReturn, same8(bytes, lf))) << offset;
      if (set.pairCount == 0) continue;
      const Vector even = either(bytes, small), odd = either(load(block + offset + 1), small);
      Vector evenHits = same16(even, pairs[0]), oddHits = same16(odd, pairs[0]);
      for (int p = 1; p < kMaxAnchors; ++p) {
        evenHits = either(evenHits, same16(even, pairs[p]));
        oddHits = either(oddHits, same16(odd, pairs[p]));
      }
      pairHits |= ((bitsOf(evenHits) & kEvenBits) | ((bitsOf(oddHits) & kEvenBits) << 1)) << offset;
    }
    reader.lineEnds[w] = ends;
    reader.returns[w] = returns;
    reader.anchorHits[w] = anchorBits(block, pairHits, set);
  }
}
#else
void scanBuffer(LogReader& reader) {
  const AnchorSet set = anchorSet(reader);
  const unsigned char* data = reader.buffer.data();
  const std::size_t words = (reader.filled + 63) / 64;
  for (std::size_t w = 0; w < words; ++w) {
    const unsigned char* block = data + 64 * w;
    std::uint64_t ends = 0, returns = 0, all = 0;
    for (int i = 0; i < 64; ++i) {
      if (block[i] == kCr) returns |= std::uint64_t{1} << i;
      if (block[i] == kCr || block[i] == kLf) ends |= std::uint64_t{1} << i;
    }
    if (set.anchorCount > 0) all = ~std::uint64_t{0};
    reader.lineEnds[w] = ends;
    reader.returns[w] = returns;
    reader.anchorHits[w] = anchorBits(block, all, set);
  }
}
#endif

// Moves what is left to the front, reads as much as fits and searches it. False on a read
// failure.
bool refill(LogReader& reader) {
  const std::size_t keep = reader.filled > reader.begin ? reader.filled - reader.begin : 0;
  // The byte after a CR that ended the buffer is still to be skipped.
  const std::size_t skip = reader.begin > reader.filled ? reader.begin - reader.filled : 0;
  if (keep > 0) std::memmove(reader.buffer.data(), reader.buffer.data() + reader.begin, keep);
  const auto room = static_cast<std::int32_t>(reader.capacity - keep);
  const std::int32_t got = FileRead(reader.handle, reader.buffer.data() + keep, room);
  if (FileErrorFlag() && FileErrorCode() != kInputPastEnd) {
    reader.errorCode = FileErrorCode();
    reader.begin = 0;
    reader.filled = 0;
    return false;
  }
  if (got < room) reader.endOfFile = true;
  reader.filled = keep + static_cast<std::size_t>(std::max(got, 0));
  reader.begin = std::min(skip, reader.filled);
  reader.nextAnchor = 0;
  scanBuffer(reader);
  return true;
}

std::size_t available(const LogReader& reader) {
  return reader.filled > reader.begin ? reader.filled - reader.begin : 0;
}

}  // namespace

void startLogReader(LogReader& reader, FileHandle handle, std::int32_t maxLength,
                    std::size_t capacity, std::initializer_list<std::string_view> anchors) {
  reader = LogReader{};
  reader.handle = handle;
  reader.maxLength = maxLength;
  const auto minimum = static_cast<std::size_t>(2 * std::max(maxLength, 1));
  reader.capacity = (std::max(capacity, minimum) + 63) / 64 * 64;
  // Zero-filled, so that the block searches running into the slack never look at undefined
  // bytes.
  reader.buffer.assign(reader.capacity + kSlack, 0);
  reader.lineEnds.assign(reader.capacity / 64 + 1, 0);
  reader.returns.assign(reader.capacity / 64 + 1, 0);
  reader.anchorHits.assign(reader.capacity / 64 + 1, 0);
  for (std::string_view anchor : anchors) {
    if (reader.anchorCount == kMaxAnchors || anchor.size() != 4) break;
    for (int k = 0; k < 4; ++k) {
      reader.anchors[reader.anchorCount][k] = static_cast<unsigned char>(anchor[k]) | kSmallLetterBit;
    }
    ++reader.anchorCount;
  }
}

namespace {

// The line at the reader's position, by the rules above; advances past it.
inline LogLineStatus readLine(LogReader& reader, std::string_view& line) {
  const auto maxLength = static_cast<std::size_t>(std::max(reader.maxLength, 0));
  if (maxLength == 0) {
    reader.errorCode = kBufferTooSmall;
    return LogLineStatus::Failed;
  }
  if (available(reader) < maxLength && !reader.endOfFile && !refill(reader)) {
    return LogLineStatus::Failed;
  }
  const std::size_t avail = available(reader);
  if (avail == 0) return LogLineStatus::End;

  const std::size_t start = reader.begin;
  const std::size_t window = std::min(avail, maxLength);
  const std::size_t end = firstSetBit(reader.lineEnds.data(), start, start + window);
  std::size_t length = end - start;
  if (length < window) {
    reader.begin = end + (reader.buffer[end] == kCr ? 2 : 1);
  } else if (window == maxLength && !(length == 1 && reader.buffer[start] == kCtrlZ)) {
    reader.errorCode = kBufferTooSmall;
    return LogLineStatus::Failed;
  } else {
    // The last line, without terminator; or a full window of one Ctrl-Z, which FileReadLine
    // drops before it looks at the length, leaving an empty line.
    reader.begin = end;
  }
  const unsigned char* bytes = reader.buffer.data() + start;
  if (length > 0 && bytes[length - 1] == kCtrlZ) --length;
  line = std::string_view(reinterpret_cast<const char*>(bytes), length);
  return LogLineStatus::Line;
}

inline bool atEnd(LogReader& reader) {
  if (reader.begin < reader.filled) return false;
  if (reader.endOfFile) return true;
  if (!refill(reader)) return true;
  return reader.begin >= reader.filled;
}

}  // namespace

LogLineStatus nextLogLine(LogReader& reader, std::string_view& line) {
  return readLine(reader, line);
}

bool logReaderAtEnd(LogReader& reader) { return atEnd(reader); }

namespace {

// Passes over the lines that hold no anchor while a whole window of maxLength bytes is in the
// buffer, where no refill can be needed and the file cannot end before the next line. Returns
// true with the line when it meets one that holds an anchor; false when it stops at the start
// of a line it leaves to readLine (an over-long line, or one too near the end of the buffer).
bool takeAnchoredLine(LogReader& reader, std::string_view& line) {
  const unsigned char* data = reader.buffer.data();
  const std::uint64_t* ends = reader.lineEnds.data();
  const std::uint64_t* returns = reader.returns.data();
  const std::size_t maxLength = static_cast<std::size_t>(std::max(reader.maxLength, 1));
  const std::size_t filled = reader.filled;
  std::size_t position = reader.begin;
  if (position >= filled || filled - position < maxLength) return false;
  const std::size_t lastStart = filled - maxLength;  // a whole window from here on
  // The first anchor at or after position. A line ending before it holds none; the final
  // Ctrl-Z that a line loses cannot be part of an anchor, so it needs no care here.
  std::size_t anchor = firstSetBit(reader.anchorHits.data(), std::max(position, reader.nextAnchor), filled);
  std::size_t word = position / 64;
  std::uint64_t pending = ends[word] & (~std::uint64_t{0} << (position % 64));
  std::uint64_t firstOfNextWord = ~std::uint64_t{0};  // ~1 when a CR's skipped byte starts it
  bool found = false;
  for (;;) {
    while (pending == 0) {
      if (64 * ++word >= position + maxLength) break;  // no line end within the window
      pending = ends[word] & firstOfNextWord;
      firstOfNextWord = ~std::uint64_t{0};
    }
    if (pending == 0) break;
    const auto bit = static_cast<unsigned>(std::countr_zero(pending));
    const std::size_t end = 64 * word + bit;
    if (end - position >= maxLength) break;
    const auto isReturn = static_cast<std::size_t>((returns[word] >> bit) & 1);
    if (anchor + 3 < end) {
      std::size_t length = end - position;
      if (data[end - 1] == kCtrlZ) --length;
      line = std::string_view(reinterpret_cast<const char*>(data + position), length);
      position = end + 1 + isReturn;
      found = true;
      break;
    }
    // Past the line end, and past the byte after it when it is a CR.
    pending &= pending - 1;
    if (isReturn != 0) {
      if (bit == 63) {
        firstOfNextWord = ~std::uint64_t{1};
      } else {
        pending &= ~(std::uint64_t{2} << bit);
      }
    }
    position = end + 1 + isReturn;
    if (position > lastStart) break;
    if (anchor < position) anchor = firstSetBit(reader.anchorHits.data(), position, filled);
  }
  reader.begin = position;
  reader.nextAnchor = anchor;
  return found;
}

// Passes over lines without an anchor 64 bytes at a time, from the line start reader.begin,
// without visiting the lines one by one. This is exact wherever every CR is followed by an LF:
// there every line ends at its first CR or LF and the next begins after the LF, so a line
// start is the byte after an LF, and a line end the first CR or LF after its start. It stops,
// leaving reader.begin at the start of the line in progress, at the first CR followed by
// anything else, at a line that may be over-long, and a window short of the buffer's end.
// Returns true with the first line that holds an anchor.
bool skimToAnchoredLine(LogReader& reader, std::string_view& line) {
  const std::uint64_t* ends = reader.lineEnds.data();
  const std::uint64_t* returns = reader.returns.data();
  const std::uint64_t* hits = reader.anchorHits.data();
  const std::size_t maxLength = static_cast<std::size_t>(std::max(reader.maxLength, 1));
  const std::size_t filled = reader.filled;
  std::size_t start = reader.begin;  // the line in progress
  std::size_t word = start / 64;
  std::uint64_t from = ~std::uint64_t{0} << (start % 64);  // the bytes from start on
  std::uint64_t carry = 0;  // bit 0: the previous word ended in a CR
  while (64 * (word + 1) + maxLength <= filled) {
    const std::uint64_t lineEnds = ends[word] & from;
    const std::uint64_t crs = returns[word] & from;
    const std::uint64_t lfs = lineEnds & ~crs;
    const std::uint64_t afterCr = ((crs << 1) | carry) & from;
    if ((afterCr & ~lfs) != 0) break;  // a lone CR swallows the byte after it: line by line
    // The line in progress ends at the word's first CR or lone LF.
    const std::uint64_t terminators = lineEnds & ~afterCr;
    const std::size_t firstEnd = terminators != 0
                                     ? 64 * word + static_cast<std::size_t>(std::countr_zero(terminators))
                                     : 64 * (word + 1);
    if (firstEnd - start >= maxLength) break;
    for (std::uint64_t pending = hits[word] & from; pending != 0; pending &= pending - 1) {
      const auto bit = static_cast<unsigned>(std::countr_zero(pending));
      const std::size_t at = 64 * word + bit;
      const std::uint64_t lfsBefore = lfs & ((std::uint64_t{1} << bit) - 1);
      const std::size_t lineStart =
          lfsBefore != 0 ? 64 * word + 64 - static_cast<std::size_t>(std::countl_zero(lfsBefore))
                         : start;
      const std::size_t lineEnd = firstSetBit(ends, at, lineStart + maxLength);
      if (lineEnd == lineStart + maxLength) {  // over-long: the line-by-line road reports it
        reader.begin = lineStart;
        return false;
      }
      if (at + 3 >= lineEnd) continue;  // runs past the line's end, as later hits in it do
      const unsigned char* data = reader.buffer.data();
      const std::size_t length = lineEnd - lineStart - (data[lineEnd - 1] == kCtrlZ ? 1 : 0);
      line = std::string_view(reinterpret_cast<const char*>(data + lineStart), length);
      reader.begin = lineEnd + (data[lineEnd] == kCr ? 2 : 1);
      return true;
    }
    if (lfs != 0) start = 64 * word + 64 - static_cast<std::size_t>(std::countl_zero(lfs));
    carry = crs >> 63;
    from = ~std::uint64_t{0};
    ++word;
  }
  reader.begin = start;
  return false;
}

}  // namespace

LogLineStatus nextAnchoredLine(LogReader& reader, std::string_view& line) {
  for (;;) {
    const std::size_t start = reader.begin;
    if (skimToAnchoredLine(reader, line) || takeAnchoredLine(reader, line)) {
      return LogLineStatus::Line;
    }
    // Lines passed over are followed by the end test, as every line is.
    if (reader.begin != start && atEnd(reader)) return LogLineStatus::End;
    // The slow road, one line, for what the fast one leaves.
    const LogLineStatus status = readLine(reader, line);
    if (status != LogLineStatus::Line || nextAnchorInLine(reader, line, 0) < line.size()) {
      return status;
    }
    if (atEnd(reader)) return LogLineStatus::End;
  }
}

