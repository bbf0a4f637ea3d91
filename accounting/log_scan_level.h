// The fast scan's work on the bytes, for one processor level: the block search of a clean
// region and the counting of its anchor places (accounting/log_scan.h says how they go).
//
// No include guard on purpose: accounting/log_scan.cpp includes this once per processor level
// it builds, inside that level's namespace (and target region), with VS_VECTOR_BYTES defined,
// after the tables of the door's phrases; the level's entry points are its kScanKernel.

#include "support/byte_vectors.h"

// What the search of one 64-byte block found: bit i for byte i.
struct BlockBits {
  std::uint64_t lineFeeds;
  std::uint64_t anchors;
  // Not 0 when a CR whose next byte is not an LF stands among the block's bytes (which may
  // be outside the data, so it only tells where there is certainly none).
  std::uint64_t loneReturns;
};

// No branch: every anchor is compared everywhere, kVectorBytes bytes at a time; lone CRs only
// when asked (findLoneReturns), else loneReturns is 0.
template <bool findLoneReturns>
inline BlockBits searchBlock(const unsigned char* block) {
  constexpr int kSteps = 64 / kVectorBytes;
  const Vector lf = splat(kLf), cr = splat(kCr), smallBit = splat(kSmallLetterBit);
  Vector lineFeeds[kSteps], anchors[kSteps];
  Vector loneReturns{};
  for (int step = 0; step < kSteps; ++step) {
    const unsigned char* at = block + kVectorBytes * step;
    const Vector bytes = load(at);
    const Vector small = bytes | smallBit;
    Vector found{};
    for (const LogAnchor& anchor : kLogAnchors) {
      found |= equal(small, splat(smallLetter(anchor.first))) &
               equal(load(at + anchor.distance) | smallBit, splat(smallLetter(anchor.second)));
    }
    if constexpr (findLoneReturns) loneReturns |= equal(bytes, cr) & ~equal(load(at + 1), lf);
    lineFeeds[step] = equal(bytes, lf);
    anchors[step] = found;
  }
  return {maskBits(lineFeeds), maskBits(anchors), someBits(loneReturns)};
}

// The search of a region's blocks, firstWord to stopWord, and what it notes in the region
// record: every block's LF bits, and the blocks holding anchors with their anchor bits, in
// order. Only the first block and the data's last may be partly valid.
struct BlockSearch {
  const unsigned char* data;
  std::uint64_t* lineFeeds;
  std::uint32_t* anchorBlocks;
  std::uint64_t* anchorBits;
  std::size_t firstWord, stopWord, lastWord;
  std::uint64_t firstValid, lastValid;  // the bytes of the first block and of the data's last
  std::size_t count = 0;                // blocks holding anchors
  std::uint64_t loneReturns = 0;
};

template <bool findLoneReturns>
inline void searchOne(BlockSearch& search, std::size_t word, std::uint64_t valid) {
  const BlockBits bits = searchBlock<findLoneReturns>(search.data + 64 * word);
  search.lineFeeds[word] = bits.lineFeeds & valid;
  search.anchorBlocks[search.count] = static_cast<std::uint32_t>(word);
  search.anchorBits[search.count] = bits.anchors & valid;
  search.count += (bits.anchors & valid) != 0;
  search.loneReturns |= bits.loneReturns;
}

// First the search alone, in a loop that keeps its constants and its record's places in
// registers (a copy of the search, which no store of the record can touch).
template <bool findLoneReturns>
void searchBlocks(BlockSearch& record) {
  BlockSearch search = record;
  searchOne<findLoneReturns>(search, search.firstWord, search.firstValid);
  const bool toEnd = search.stopWord == search.lastWord;
  const std::size_t wholeUntil = toEnd ? search.lastWord : search.stopWord + 1;
  for (std::size_t word = search.firstWord + 1; word < wholeUntil; ++word) {
    searchOne<findLoneReturns>(search, word, ~std::uint64_t{0});
  }
  if (toEnd && search.lastWord > search.firstWord) {
    searchOne<findLoneReturns>(search, search.lastWord, search.lastValid);
  }
  record = search;
}

// Lists the anchor places of the blocks noted, in order, up to end: four per block without a
// branch (the search's blocks seldom hold more), the rest one by one.
void listAnchorPlaces(LogRegions& regions, std::size_t blockCount, std::size_t end) {
  std::uint32_t* places = regions.anchorPlaces.data();
  std::size_t count = 0;
  for (std::size_t b = 0; b < blockCount; ++b) {
    std::uint64_t bits = regions.anchorBits[b];
    const auto base = static_cast<std::uint32_t>(64 * regions.anchorBlocks[b]);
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
  regions.anchorPlaceCount = count;
}

// The blocks from the one holding the reader's position are searched until the first that
// breaks the region's promise: a line, as FileReadLine reads it, reaching maxLength bytes
// before its end (taking the data's end as a line end, so that a long last line is caught
// too). Only a block without an LF can hold such a line, so only those are looked at closely.
// The region then ends at the start of the LF-delimited line in progress, and the
// line-by-line road takes over to the end of that block. Without such a block it ends after
// the last LF searched; what follows is read again, after the next refill, or, at the end of
// the file, line by line.
bool takeRegion(LogReader& reader, LogRegions& regions, LogRegion& region) {
  if (!fillLogReader(reader)) return false;
  if (regions.lineFeeds.empty()) allocateRegions(regions, reader);
  const auto maxLength = static_cast<std::size_t>(reader.maxLength > 1 ? reader.maxLength : 1);
  const std::size_t begin = reader.begin, filled = reader.filled;
  region.begin = region.end = begin;
  regions.anchorPlaceCount = 0;
  regions.loneReturns = false;
  if (begin >= filled) return true;

  const std::size_t firstWord = begin / 64, lastWord = (filled - 1) / 64;
  const std::size_t stopWord =
      lastWord < firstWord + kRegionBlocks - 1 ? lastWord : firstWord + kRegionBlocks - 1;
  const std::uint64_t all = ~std::uint64_t{0};
  const std::uint64_t fromBegin = all << (begin % 64);
  const std::uint64_t beforeEnd = filled % 64 == 0 ? all : ~(all << (filled % 64));
  BlockSearch search{logBytes(reader),
                     regions.lineFeeds.data(),
                     regions.anchorBlocks.data(),
                     regions.anchorBits.data(),
                     firstWord,
                     stopWord,
                     lastWord,
                     fromBegin & (firstWord == lastWord ? beforeEnd : all),
                     beforeEnd};
  // Where anchor places are few, their lines are looked at for lone CRs one by one; where they
  // are many, the search looks for lone CRs in every block at once. The last region tells.
  if (regions.denseRegion) {
    searchBlocks<true>(search);
  } else {
    searchBlocks<false>(search);
  }
  // Then the line starts, block by block, up to the first block that breaks the promise.
  std::size_t lineStart = begin;  // of the line in progress
  std::size_t word = firstWord;
  bool clean = true;
  for (; word <= stopWord; ++word) {
    const std::uint64_t lineFeeds = regions.lineFeeds[word];
    regions.lineStarts[word] = static_cast<std::uint32_t>(lineStart);
    // Ending in the next block, a line through a block without an LF is short enough; were
    // that block without an LF too, it is looked at in its turn.
    if (lineFeeds == 0 && 64 * word + 128 - lineStart > maxLength &&
        lineTooLong(reader, lineStart, word, maxLength)) {
      clean = false;
      break;
    }
    const std::size_t afterLast =
        64 * word + 64 - static_cast<std::size_t>(std::countl_zero(lineFeeds));
    lineStart = lineFeeds != 0 ? afterLast : lineStart;
  }
  region.end = lineStart;
  reader.begin = region.end;
  regions.loneReturns = !regions.denseRegion || search.loneReturns != 0;
  listAnchorPlaces(regions, search.count, region.end);
  // Lone CRs looked for block by block cost about as much as one place's line looked at.
  regions.denseRegion = 2 * regions.anchorPlaceCount >= word - firstWord;
  if (!clean) {
    // To the end of the block that broke it.
    reader.keptOffset = 64 * word + 64 < filled ? 64 * word + 64 : filled;
  } else if (stopWord == lastWord && reader.endOfFile) {
    reader.keptOffset = filled;
  } else if (region.end == begin) {
    // No whole line: one whose end is not read yet (what is left is too long to refill).
    reader.keptOffset = begin + 1;
  }
  return true;
}

// Bit i set when data[i] is a CR, for i in 0..63 (data may be read 64 bytes far).
inline std::uint64_t returnBits(const unsigned char* data) {
  constexpr int kSteps = 64 / kVectorBytes;
  Vector returns[kSteps];
  for (int step = 0; step < kSteps; ++step)
    returns[step] = equal(load(data + kVectorBytes * step), splat(kCr));
  return maskBits(returns);
}

// Most lines are looked at in one step of 64 bytes.
bool lineHoldsReturn(const LogReader& reader, std::size_t lineStart, std::size_t lineFeed) {
  const unsigned char* data = logBytes(reader);
  const std::size_t length =
      lineFeed > lineStart ? lineFeed - 1 - lineStart : 0;  // bytes to look at
  for (std::size_t from = 0;; from += 64) {
    const std::size_t left = length - from;
    const std::uint64_t inLine = left >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << left) - 1;
    if ((returnBits(data + lineStart + from) & inLine) != 0) return true;
    if (left <= 64) return false;
  }
}

// Whether the phrase stands at text, comparing at least its first `words` eight-byte words
// (text may be read up to 64 bytes far). No branch.
template <std::size_t words>
inline bool matches(const unsigned char* text, const FoldedPhrase& phrase) {
  Vector differ{};
  for (std::size_t i = 0; i < 8 * words; i += kVectorBytes) {
    differ |= (load(text + i) | load(phrase.mask + i)) ^ load(phrase.small + i);
  }
  return allZero(differ);
}

// 1 when the candidate's phrase stands at the anchor place at, from its column, else 0. A
// phrase beginning before its column is not looked for (where it would begin before the data,
// the bytes compared are those before it, and the column test fails). Worked out as a mask,
// not a branch: it is true or false at random.
template <std::size_t words>
inline unsigned candidateFound(const unsigned char* data, std::size_t lineStart, std::size_t at,
                               Candidate candidate) {
  return static_cast<unsigned>(at - lineStart >= candidate.nearest) &
         static_cast<unsigned>(
             matches<words>(data + at - candidate.offset, kFoldedPhrases[candidate.phrase]));
}

// The count in columns 9 to 11 from the three bytes at `at`, without a branch when they are
// digits after blanks, as the door writes them: each digit is then worth its place. Other
// bytes, or a blank after a digit (which the rule passes over), go by the rule itself.
inline std::uint32_t countAt(const unsigned char* at) {
  const std::uint32_t d0 = at[0] - static_cast<std::uint32_t>('0');
  const std::uint32_t d1 = at[1] - static_cast<std::uint32_t>('0');
  const std::uint32_t d2 = at[2] - static_cast<std::uint32_t>('0');
  const bool digit0 = d0 < 10, digit1 = d1 < 10, digit2 = d2 < 10;
  const bool blank0 = at[0] == ' ', blank1 = at[1] == ' ', blank2 = at[2] == ' ';
  const bool aligned =
      (digit0 | blank0) & (digit1 | (blank1 & blank0)) & (digit2 | (blank2 & blank1 & blank0));
  const std::uint32_t value =
      100 * (d0 & (0u - digit0)) + 10 * (d1 & (0u - digit1)) + (d2 & (0u - digit2));
  if (aligned) return value;
  return static_cast<std::uint32_t>(lineCount(
      std::string_view(reinterpret_cast<const char*>(at) - kCountOffset, kCountOffset + 3)));
}

// Counts the LF-ended line [lineStart, lineFeed], without a lone CR, that holds several anchor
// places, from places[0] on: every phrase that stands in it holds its anchor, so the phrases
// found at its places are those the line rule finds, each counted once.
void countPlacesOfLine(const unsigned char* data, std::size_t lineStart, std::size_t lineFeed,
                       const std::uint32_t* places, std::size_t placeCount,
                       ActivityCounts& counts) {
  unsigned found = 0;
  for (std::size_t j = 0; j < placeCount && places[j] < lineFeed; ++j) {
    const std::size_t at = places[j];
    const CandidatePair& pair = candidatesAt(data + at);
    found |= candidateFound<kPhraseWords>(data, lineStart, at, pair.first) << pair.first.phrase;
    found |= candidateFound<kShortWords>(data, lineStart, at, pair.second) << pair.second.phrase;
  }
  countPhrasesOfLine(found, data, lineStart, lineFeed, counts);
}

// Counts the lines of a clean region by visiting only its anchor places. A line with one
// place and no lone CR, nearly every line visited, is tallied without a branch; one with more
// places is counted once from all of them, and one with a lone CR goes by the line rule.
void countRegion(const LogReader& reader, const LogRegions& regions, ActivityCounts& counts) {
  const unsigned char* data = logBytes(reader);
  RegionTally tally;
  const std::uint32_t* places = regions.anchorPlaces.data();
  const std::size_t placeCount = regions.anchorPlaceCount;
  std::size_t lineStart = placeCount > 0 ? regionLineStart(regions, places[0]) : 0;
  std::size_t previousStart = ~std::size_t{0};
  for (std::size_t i = 0; i < placeCount; ++i) {
    const std::size_t at = places[i];
    const std::size_t nextStart =
        i + 1 < placeCount ? regionLineStart(regions, places[i + 1]) : ~std::size_t{0};
    const std::size_t thisStart = lineStart;
    lineStart = nextStart;
    if (thisStart == previousStart) continue;  // counted with the place before
    previousStart = thisStart;
    if (regions.loneReturns && lineHoldsReturn(reader, thisStart, regionLineFeed(regions, at))) {
      countSplitLine(data, thisStart, regionLineFeed(regions, at), counts);
      continue;
    }
    if (nextStart == thisStart) {
      countPlacesOfLine(data, thisStart, regionLineFeed(regions, at), places + i, placeCount - i,
                        counts);
      continue;
    }
    const CandidatePair& pair = candidatesAt(data + at);
    // A branch, not a mask: reading the count costs more than a mispredicted jump past it.
    const std::uint32_t n = pair.counting ? countAt(data + thisStart + kCountOffset) : 0;
    const std::uint32_t first = candidateFound<kPhraseWords>(data, thisStart, at, pair.first);
    const std::uint32_t second = candidateFound<kShortWords>(data, thisStart, at, pair.second);
    tally.lines[pair.first.phrase] += first;
    tally.sums[pair.first.phrase] += n & (0u - first);
    tally.lines[pair.second.phrase] += second;
    tally.sums[pair.second.phrase] += n & (0u - second);
  }
  addTally(tally, counts);
}

constexpr ScanKernel kScanKernel = {&takeRegion, &countRegion, &lineHoldsReturn};
