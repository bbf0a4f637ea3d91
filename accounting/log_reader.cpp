#include "accounting/log_reader.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "support/line_rule.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {

constexpr unsigned char kCr = 13;
constexpr unsigned char kLf = 10;
// Bytes readable past the data, so that the 64-byte blocks, their anchors' second letters and
// the callers' phrase comparisons may run over the end.
constexpr std::size_t kSlack = 128;
// Bytes readable before the data, so that a phrase compared from a place near its start may
// begin before it (the column test then fails).
constexpr std::size_t kLead = 64;

// Blocks searched for one region at most (32 KiB): its bytes are still in the processor's
// nearest cache when the caller visits its anchor places.
constexpr std::size_t kRegionBlocks = 512;

// x | 0x20 is the small letter exactly when x is an ASCII letter in either case.
constexpr unsigned char kSmallLetterBit = 0x20;

// What the search of one 64-byte block found: bit i for byte i.
struct BlockBits {
  std::uint64_t lineFeeds;
  std::uint64_t anchors;
  // Not 0 when a CR whose next byte is not an LF stands among the block's bytes (which may
  // be outside the data, so it only tells where there is certainly none).
  std::uint64_t loneReturns;
};

#if defined(__AVX2__) || defined(__SSE2__)
// A search that leaves lone CRs to the places' lines is worth its code where vectors make the
// search fast; the plain build (DOS, where regions are not used) keeps one.
constexpr bool kSearchLeavesLoneReturns = true;
#if defined(__AVX2__)
using Vector = __m256i;
constexpr int kStep = 32;
Vector load(const unsigned char* at) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)); }
Vector broadcast(unsigned char c) { return _mm256_set1_epi8(static_cast<char>(c)); }
Vector same(Vector a, Vector b) { return _mm256_cmpeq_epi8(a, b); }
Vector either(Vector a, Vector b) { return _mm256_or_si256(a, b); }
Vector both(Vector a, Vector b) { return _mm256_and_si256(a, b); }
Vector butNot(Vector a, Vector b) { return _mm256_andnot_si256(b, a); }
std::uint64_t bitsOf(Vector v) { return static_cast<std::uint32_t>(_mm256_movemask_epi8(v)); }
#else
using Vector = __m128i;
constexpr int kStep = 16;
Vector load(const unsigned char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }
Vector broadcast(unsigned char c) { return _mm_set1_epi8(static_cast<char>(c)); }
Vector same(Vector a, Vector b) { return _mm_cmpeq_epi8(a, b); }
Vector either(Vector a, Vector b) { return _mm_or_si128(a, b); }
Vector both(Vector a, Vector b) { return _mm_and_si128(a, b); }
Vector butNot(Vector a, Vector b) { return _mm_andnot_si128(b, a); }
std::uint64_t bitsOf(Vector v) { return static_cast<std::uint32_t>(_mm_movemask_epi8(v)); }
#endif

// No branch: every anchor is compared everywhere, kStep bytes at a time; lone CRs only when
// asked (findLoneReturns), else loneReturns is 0.
template <bool findLoneReturns>
inline BlockBits searchBlock(const unsigned char* block) {
  const Vector lf = broadcast(kLf), cr = broadcast(kCr), smallBit = broadcast(kSmallLetterBit);
  BlockBits bits{0, 0, 0};
  Vector loneReturns = broadcast(0);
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
    if constexpr (findLoneReturns) {
      loneReturns = either(loneReturns, butNot(same(bytes, cr), same(load(at + 1), lf)));
    }
    bits.lineFeeds |= bitsOf(same(bytes, lf)) << offset;
    bits.anchors |= bitsOf(anchors) << offset;
  }
  bits.loneReturns = bitsOf(loneReturns);
  return bits;
}

#if !defined(__AVX2__) && (defined(__GNUC__) || defined(__clang__))
// A build for an older processor level still searches with AVX2 where the processor has it,
// chosen at run time (see LogSearch): the search is most of the scan's own work, and AVX2
// takes half the instructions of SSE2 for it (SSE2's two-operand form adds a copy to nearly
// every compare, and every step covers half the bytes). The same search as above, written
// for AVX2.
#define VS_LOG_WIDE_SEARCH 1
template <bool findLoneReturns>
__attribute__((target("avx2"), always_inline)) inline BlockBits searchBlockWide(const unsigned char* block) {
  const __m256i lf = _mm256_set1_epi8(kLf), cr = _mm256_set1_epi8(kCr),
                smallBit = _mm256_set1_epi8(static_cast<char>(kSmallLetterBit));
  BlockBits bits{0, 0, 0};
  __m256i loneReturns = _mm256_setzero_si256();
  for (int offset = 0; offset < 64; offset += 32) {
    const unsigned char* at = block + offset;
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i small = _mm256_or_si256(bytes, smallBit);
    __m256i anchors = _mm256_setzero_si256();
    for (const LogAnchor& anchor : kLogAnchors) {
      const __m256i second =
          _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + anchor.distance)), smallBit);
      const __m256i first = _mm256_set1_epi8(static_cast<char>(anchor.first | kSmallLetterBit));
      const __m256i other = _mm256_set1_epi8(static_cast<char>(anchor.second | kSmallLetterBit));
      anchors = _mm256_or_si256(anchors, _mm256_and_si256(_mm256_cmpeq_epi8(small, first),
                                                          _mm256_cmpeq_epi8(second, other)));
    }
    if constexpr (findLoneReturns) {
      const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 1));
      loneReturns = _mm256_or_si256(loneReturns, _mm256_andnot_si256(_mm256_cmpeq_epi8(next, lf),
                                                                     _mm256_cmpeq_epi8(bytes, cr)));
    }
    bits.lineFeeds |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, lf)))} << offset;
    bits.anchors |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(anchors))} << offset;
  }
  bits.loneReturns = static_cast<std::uint32_t>(_mm256_movemask_epi8(loneReturns));
  return bits;
}
#endif

#else
constexpr bool kSearchLeavesLoneReturns = false;
// Without vectors, a plain loop; kept small for the builds that have none.
template <bool findLoneReturns>
BlockBits searchBlock(const unsigned char* block) {
  BlockBits bits{0, 0, 0};
  for (int i = 0; i < 64; ++i) {
    const std::uint64_t bit = std::uint64_t{1} << i;
    if (block[i] == kLf) bits.lineFeeds |= bit;
    if (findLoneReturns && block[i] == kCr && block[i + 1] != kLf) bits.loneReturns |= bit;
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
                    std::size_t capacity, LogSearch search) {
  reader = LogReader{};
  reader.handle = handle;
  reader.maxLength = maxLength;
  // Room for two lines after what a refill keeps and the bytes that align its read.
  const auto minimum = static_cast<std::size_t>(2 * std::max(maxLength, 1)) + 64;
  reader.capacity = (std::max(capacity, minimum) + 63) / 64 * 64;
  // Zero-filled, so that the block searches running into the slack never look at undefined
  // bytes.
  reader.buffer.assign(kLead + reader.capacity + kSlack + 64, 0);
  const auto address = reinterpret_cast<std::uintptr_t>(reader.buffer.data()) + kLead;
  reader.origin = kLead + (64 - address % 64) % 64;
  reader.lineFeedEndsLine = FileLineFeedEndsLine();
#if defined(VS_LOG_WIDE_SEARCH)
  reader.wideSearch = search == LogSearch::Fastest && __builtin_cpu_supports("avx2");
#else
  static_cast<void>(search);
#endif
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
  const LineBreak lineBreak =
      BreakLine(std::string_view(reinterpret_cast<const char*>(bytes), window), reader.lineFeedEndsLine);
  // A full window without a line end is a line too long, except a window of one Ctrl-Z, which
  // FileReadLine drops before it looks at the length, leaving an empty line.
  if (!lineBreak.ended && window == maxLength && lineBreak.length > 0) {
    reader.errorCode = ErrorCode::BufferTooSmall;
    return LogLineStatus::Failed;
  }
  reader.begin += lineBreak.next;
  line = std::string_view(reinterpret_cast<const char*>(bytes), lineBreak.length);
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

// For a block without an LF: whether the line that runs through it, from lineStart, reaches
// maxLength bytes before its end (a CR or an LF; the data's end counts as one when the data
// stops short of maxLength bytes).
bool lineTooLong(const LogReader& reader, std::size_t lineStart, std::size_t word, std::size_t maxLength) {
  const unsigned char* data = logBytes(reader);
  const std::size_t limit = std::min(lineStart + maxLength, reader.filled);
  for (std::size_t at = 64 * word; at < limit; ++at) {
    if (data[at] == kCr || data[at] == kLf) return false;
  }
  return limit == lineStart + maxLength;
}

// The room a region needs, taken at the first: the reader's bitmaps and line starts per
// block, and its anchor places (at most one per byte, and four written past the last).
void allocateRegionRecord(LogReader& reader) {
  const std::size_t blocks = reader.capacity / 64 + 2;
  reader.lineFeeds.assign(blocks, 0);
  reader.lineStarts.assign(blocks, 0);
  reader.anchorBlocks.assign(blocks, 0);
  reader.anchorBits.assign(blocks, 0);
  reader.anchorPlaces.assign(64 * std::min(blocks, kRegionBlocks + 1) + 4, 0);
}

// Lists the anchor places of the blocks noted, in order, up to end: four per block without a
// branch (the search's blocks seldom hold more), the rest one by one.
void listAnchorPlaces(LogReader& reader, std::size_t blockCount, std::size_t end) {
  std::uint32_t* places = reader.anchorPlaces.data();
  std::size_t count = 0;
  for (std::size_t b = 0; b < blockCount; ++b) {
    std::uint64_t bits = reader.anchorBits[b];
    const auto base = static_cast<std::uint32_t>(64 * reader.anchorBlocks[b]);
    std::size_t inBlock = 0;  // counted as they come: not every build has a popcount
    for (std::size_t k = 0; k < 4; ++k) {
      places[count + k] = base + static_cast<std::uint32_t>(std::countr_zero(bits));
      inBlock += bits != 0;
      bits &= bits - 1;
    }
    for (; bits != 0; bits &= bits - 1) {
      places[count + inBlock++] = base + static_cast<std::uint32_t>(std::countr_zero(bits));
    }
    count += inBlock;
  }
  while (count > 0 && places[count - 1] >= end) --count;
  reader.anchorPlaceCount = count;
}

}  // namespace

#if defined(VS_LOG_WIDE_SEARCH)
namespace {

// The wide search of a region's blocks, as takeCleanRegion's own below, and what it noted:
// every block's LF bits, and the blocks holding anchors with their anchor bits, in order.
struct WideSearch {
  LogReader& reader;
  const unsigned char* data;
  std::size_t firstWord, stopWord, lastWord;
  std::uint64_t firstValid, lastValid;  // the bytes of the first block and the data's last
  std::size_t count = 0;                // blocks holding anchors
  std::uint64_t loneReturns = 0;
};

inline void noteBlock(WideSearch& search, std::size_t word, std::uint64_t valid, const BlockBits& bits) {
  search.reader.lineFeeds[word] = bits.lineFeeds & valid;
  search.reader.anchorBlocks[search.count] = static_cast<std::uint32_t>(word);
  search.reader.anchorBits[search.count] = bits.anchors & valid;
  search.count += (bits.anchors & valid) != 0;
  search.loneReturns |= bits.loneReturns;
}

// The blocks from firstWord to stopWord; only the first and the data's last may be partly
// valid. Its block search can only be inlined into a function built for AVX2, hence a
// function of its own.
template <bool findLoneReturns>
__attribute__((target("avx2"))) void searchBlocksWide(WideSearch& search) {
  const unsigned char* data = search.data;
  noteBlock(search, search.firstWord, search.firstValid, searchBlockWide<findLoneReturns>(data + 64 * search.firstWord));
  const bool toEnd = search.stopWord == search.lastWord;
  const std::size_t wholeUntil = toEnd ? search.lastWord : search.stopWord + 1;
  for (std::size_t word = search.firstWord + 1; word < wholeUntil; ++word) {
    noteBlock(search, word, ~std::uint64_t{0}, searchBlockWide<findLoneReturns>(data + 64 * word));
  }
  if (toEnd && search.lastWord > search.firstWord) {
    noteBlock(search, search.lastWord, search.lastValid, searchBlockWide<findLoneReturns>(data + 64 * search.lastWord));
  }
}

}  // namespace
#endif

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
  if (reader.lineFeeds.empty()) allocateRegionRecord(reader);
  const std::size_t begin = reader.begin, filled = reader.filled;
  region.begin = region.end = begin;
  reader.anchorPlaceCount = 0;
  reader.loneReturns = false;
  if (begin >= filled) return true;

  const unsigned char* data = logBytes(reader);
  const std::size_t firstWord = begin / 64, lastWord = (filled - 1) / 64;
  const std::size_t stopWord = std::min(lastWord, firstWord + kRegionBlocks - 1);
  const std::uint64_t all = ~std::uint64_t{0};
  const std::uint64_t fromBegin = all << (begin % 64);
  const std::uint64_t beforeEnd = filled % 64 == 0 ? all : ~(all << (filled % 64));
  // First the search alone, in a loop that keeps its constants in registers; only the first
  // block and the data's last may be partly valid.
  std::size_t count = 0;
  std::uint64_t loneReturns = 0;
  auto searchAll = [&](auto findLoneReturns) {
    auto searchOne = [&](std::size_t word, std::uint64_t valid) {
      const BlockBits bits = searchBlock<decltype(findLoneReturns)::value>(data + 64 * word);
      reader.lineFeeds[word] = bits.lineFeeds & valid;
      reader.anchorBlocks[count] = static_cast<std::uint32_t>(word);
      reader.anchorBits[count] = bits.anchors & valid;
      count += (bits.anchors & valid) != 0;
      loneReturns |= bits.loneReturns;
    };
    searchOne(firstWord, fromBegin & (firstWord == lastWord ? beforeEnd : all));
    const std::size_t wholeUntil = stopWord == lastWord ? lastWord : stopWord + 1;
    for (std::size_t word = firstWord + 1; word < wholeUntil; ++word) searchOne(word, all);
    if (stopWord == lastWord && lastWord > firstWord) searchOne(lastWord, beforeEnd);
  };
  // Where anchor places are few, their lines are looked at for lone CRs one by one; where they
  // are many, the search looks for lone CRs in every block at once. The last region tells.
  const bool dense = !kSearchLeavesLoneReturns || reader.denseRegion;
#if defined(VS_LOG_WIDE_SEARCH)
  if (reader.wideSearch) {
    WideSearch wide{reader, data, firstWord, stopWord, lastWord,
                    fromBegin & (firstWord == lastWord ? beforeEnd : all), beforeEnd};
    if (dense) {
      searchBlocksWide<true>(wide);
    } else {
      searchBlocksWide<false>(wide);
    }
    count = wide.count;
    loneReturns = wide.loneReturns;
  } else
#endif
  if constexpr (kSearchLeavesLoneReturns) {
    if (dense) {
      searchAll(std::true_type{});
    } else {
      searchAll(std::false_type{});
    }
  } else {
    searchAll(std::true_type{});
  }
  // Then the line starts, block by block, up to the first block that breaks the promise.
  std::size_t lineStart = begin;  // of the line in progress
  std::size_t word = firstWord;
  bool clean = true;
  for (; word <= stopWord; ++word) {
    const std::uint64_t lineFeeds = reader.lineFeeds[word];
    reader.lineStarts[word] = static_cast<std::uint32_t>(lineStart);
    // Ending in the next block, a line through a block without an LF is short enough; were
    // that block without an LF too, it is looked at in its turn.
    if (lineFeeds == 0 && 64 * word + 128 - lineStart > maxLength &&
        lineTooLong(reader, lineStart, word, maxLength)) {
      clean = false;
      break;
    }
    const std::size_t afterLast = 64 * word + 64 - static_cast<std::size_t>(std::countl_zero(lineFeeds));
    lineStart = lineFeeds != 0 ? afterLast : lineStart;
  }
  region.end = lineStart;
  reader.begin = region.end;
  reader.loneReturns = !dense || loneReturns != 0;
  listAnchorPlaces(reader, count, region.end);
  // Lone CRs looked for block by block cost about as much as one place's line looked at.
  reader.denseRegion = 2 * reader.anchorPlaceCount >= word - firstWord;
  if (!clean) {
    reader.exactUntil = std::min(64 * word + 64, filled);  // to the end of the block that broke it
  } else if (stopWord == lastWord && reader.endOfFile) {
    reader.exactUntil = filled;
  } else if (region.end == begin) {
    // No whole line: one whose end is not read yet (what is left is too long to refill).
    reader.exactUntil = begin + 1;
  }
  return true;
}
