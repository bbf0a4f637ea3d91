#include "accounting/activity_log.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>

#if defined(__AVX2__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "accounting/log_reader.h"
#include "accounting/marker.h"
#include "support/file.h"
#include "support/line_rule.h"
#include "support/text.h"

namespace {

constexpr std::int32_t kMaxLineLength = 300;
constexpr std::int32_t kSecondsPerDay = 86400;

using Counter = std::int32_t ActivityCounts::*;

struct Phrase {
  std::string_view text;
  std::int32_t startColumn;  // the first column at which a match may begin
  Counter once;              // counts 1 for the line, when not null
  Counter byCount;           // counts the number in columns 9 to 11, when not null
};

// The door's phrases, tested in this order on every line.
constexpr std::array<Phrase, 7> kPhrases = {{
    {"Vardel mail packet download successful", 9, &ActivityCounts::packetsDownloaded, nullptr},
    {"Local Vardel mail packet created", 9, &ActivityCounts::localPacketsCreated, nullptr},
    {"Vardel mail packet upload successful", 9, &ActivityCounts::packetsUploaded, nullptr},
    {"Local Vardel packet uploaded", 9, &ActivityCounts::packetsUploaded, nullptr},
    {"personal messages", 11, nullptr, &ActivityCounts::personalMessages},
    {"messages in", 11, nullptr, &ActivityCounts::messagesDownloaded},
    {"line message left in", 11, &ActivityCounts::messagesUploaded,
     &ActivityCounts::messageLinesUploaded},
}};

// A phrase prepared for comparing many bytes at a time: (x | mask) == small holds for every
// byte exactly when the text byte is the phrase's letter in either case, or its other byte;
// past the phrase's end every byte passes. A phrase holds at most kPhraseWords eight-byte
// words; kFoldedBytes are as many as the widest compare takes in whole steps.
constexpr std::size_t kPhraseWords = 5;
#if defined(__AVX2__)
constexpr std::size_t kFoldedBytes = 64, kFoldedAlignment = 32;
#elif defined(__SSE2__)
constexpr std::size_t kFoldedBytes = 48, kFoldedAlignment = 16;
#else
constexpr std::size_t kFoldedBytes = 8 * kPhraseWords, kFoldedAlignment = 1;
#endif
struct FoldedPhrase {
  alignas(kFoldedAlignment) unsigned char small[kFoldedBytes] = {};
  alignas(kFoldedAlignment) unsigned char mask[kFoldedBytes] = {};
};

constexpr FoldedPhrase foldPhrase(std::string_view text) {
  FoldedPhrase folded;
  for (std::size_t i = 0; i < kFoldedBytes; ++i) {
    const auto c = i < text.size() ? static_cast<unsigned char>(text[i]) : 0xFF;
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    folded.small[i] = letter ? static_cast<unsigned char>(c | 0x20) : c;
    folded.mask[i] = letter ? 0x20 : i < text.size() ? 0 : 0xFF;
  }
  return folded;
}

// The phrases, and after them one that never counts (see kNoPhrase).
constexpr std::size_t kNoPhrase = kPhrases.size();
constexpr std::array<FoldedPhrase, kNoPhrase + 1> kFoldedPhrases = [] {
  std::array<FoldedPhrase, kNoPhrase + 1> folded{};
  for (std::size_t p = 0; p < kPhrases.size(); ++p) folded[p] = foldPhrase(kPhrases[p].text);
  return folded;
}();
static_assert([] {
  for (const Phrase& phrase : kPhrases) {
    if (phrase.text.size() > 8 * kPhraseWords) return false;
  }
  return true;
}(), "every phrase fits in its words");

// Whether the phrase stands at text, comparing at least its first `words` eight-byte words
// (text may be read up to 64 bytes far). No branch.
template <std::size_t words>
bool matches(const unsigned char* text, const FoldedPhrase& phrase) {
#if defined(__AVX2__)
  __m256i differ = _mm256_setzero_si256();
  for (std::size_t i = 0; i < 8 * words; i += 32) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i));
    const __m256i mask = _mm256_load_si256(reinterpret_cast<const __m256i*>(phrase.mask + i));
    const __m256i small = _mm256_load_si256(reinterpret_cast<const __m256i*>(phrase.small + i));
    differ = _mm256_or_si256(differ, _mm256_xor_si256(_mm256_or_si256(bytes, mask), small));
  }
  return _mm256_testz_si256(differ, differ) != 0;
#elif defined(__SSE2__)
  __m128i differ = _mm_setzero_si128();
  for (std::size_t i = 0; i < 8 * words; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
    const __m128i mask = _mm_load_si128(reinterpret_cast<const __m128i*>(phrase.mask + i));
    const __m128i small = _mm_load_si128(reinterpret_cast<const __m128i*>(phrase.small + i));
    differ = _mm_or_si128(differ, _mm_xor_si128(_mm_or_si128(bytes, mask), small));
  }
  return _mm_movemask_epi8(_mm_cmpeq_epi8(differ, _mm_setzero_si128())) == 0xFFFF;
#else
  std::uint64_t differ = 0;
  for (std::size_t i = 0; i < 8 * words; i += 8) {
    std::uint64_t bytes, small, mask;
    std::memcpy(&bytes, text + i, 8);
    std::memcpy(&small, phrase.small + i, 8);
    std::memcpy(&mask, phrase.mask + i, 8);
    differ |= (bytes | mask) ^ small;
  }
  return differ == 0;
#endif
}

// Every phrase holds one of the reader's three anchors, two letters at a fixed distance that
// are seldom seen together elsewhere: "p..k" (packet), "m......s" (messages) and "g..l"
// (message left); counted in logs, nearly every place where one stands begins a phrase.
// ("Vardel" would do for the first four, but the door's other lines hold it too.) The reader
// finds them many bytes at a time; only the places where one stands are looked at.
constexpr auto& kAnchors = kLogAnchors;
static_assert(kLogAnchorCount == 3 && kAnchors[0].first == 'p' && kAnchors[1].first == 'm' &&
              kAnchors[2].first == 'g', "the anchors of the tables below");

constexpr unsigned char smallLetter(char c) { return static_cast<unsigned char>(c) | 0x20; }

// Where in the phrase its anchor stands, and which anchor it is.
struct PhraseAnchor {
  int kind = -1;
  std::size_t offset = 0;
};

constexpr PhraseAnchor anchorOfPhrase(std::string_view text) {
  PhraseAnchor found;
  for (int kind = 0; kind < kLogAnchorCount; ++kind) {
    const LogAnchor& anchor = kAnchors[kind];
    for (std::size_t i = 0; i + anchor.distance < text.size(); ++i) {
      if (smallLetter(text[i]) == smallLetter(anchor.first) &&
          smallLetter(text[i + anchor.distance]) == smallLetter(anchor.second)) {
        if (found.kind >= 0) return PhraseAnchor{};  // two anchors: not allowed below
        found = {kind, i};
      }
    }
  }
  return found;
}

constexpr std::array<PhraseAnchor, 7> kPhraseAnchors = [] {
  std::array<PhraseAnchor, 7> anchors{};
  for (std::size_t p = 0; p < kPhrases.size(); ++p) anchors[p] = anchorOfPhrase(kPhrases[p].text);
  return anchors;
}();

// A phrase that may begin near an anchor place: the phrase, and where its anchor stands in it.
struct Candidate {
  std::uint8_t phrase;
  std::uint8_t offset;
  std::uint8_t nearest;  // the least distance from the line's start to the anchor place
};

// Columns 9 to 11 start 8 bytes into the line; a candidate must begin at or after its column.
constexpr std::size_t kCountOffset = 8;
// The phrase that never counts may pass the column test: what it tallies is dropped.
constexpr std::uint8_t kNever = 0xFF;

constexpr Candidate candidateOf(std::size_t phrase) {
  const std::size_t offset = kPhraseAnchors[phrase].offset;
  return {static_cast<std::uint8_t>(phrase), static_cast<std::uint8_t>(offset),
          static_cast<std::uint8_t>(kPhrases[phrase].startColumn - 1 + offset)};
}

// The four phrases of "packet" differ in the byte 13 places after its p, and the low three
// bits of that byte (the same in both cases of a letter) tell them apart: one candidate per
// place. "messages" may be both "messages in" and "personal messages"; "g..l" is only in
// "line message left in". The second candidate of a place, where there is none, is the
// phrase that never counts.
constexpr std::size_t kPacketKey = 13;
constexpr Candidate kNoCandidate = {static_cast<std::uint8_t>(kNoPhrase), 0, kNever};
struct CandidatePair {
  Candidate first;   // compared over five words
  Candidate second;  // over three
  bool counting;     // whether either counts the number in columns 9 to 11
};
// The low two bits of an anchor's first letter (either case) tell the three anchors apart.
constexpr unsigned kindOf(unsigned char letter) { return letter & 3u; }
// By the anchor place's kind and the low three bits of the byte kPacketKey after it: the
// candidates, chosen without a branch.
constexpr std::array<CandidatePair, 32> kCandidatePairs = [] {
  std::array<CandidatePair, 32> pairs{};
  for (CandidatePair& pair : pairs) pair = {kNoCandidate, kNoCandidate, false};
  for (unsigned key = 0; key < 8; ++key) {
    pairs[kindOf(static_cast<unsigned char>(kLogAnchors[1].first)) * 8 + key] = {candidateOf(5), candidateOf(4), true};
    pairs[kindOf(static_cast<unsigned char>(kLogAnchors[2].first)) * 8 + key] = {candidateOf(6), kNoCandidate, true};
  }
  for (std::size_t p = 0; p < 4; ++p) {
    const std::size_t key = static_cast<unsigned char>(kPhrases[p].text[kPhraseAnchors[p].offset + kPacketKey]) & 7;
    pairs[kindOf(static_cast<unsigned char>(kLogAnchors[0].first)) * 8 + key] = {candidateOf(p), kNoCandidate, false};
  }
  return pairs;
}();
// The phrases of the other two anchors are short: fewer words are compared for them.
constexpr std::size_t kShortWords = 3;
static_assert(kPhrases[4].text.size() <= 8 * kShortWords && kPhrases[5].text.size() <= 8 * kShortWords &&
              kPhrases[6].text.size() <= 8 * kShortWords);

static_assert([] {
  for (std::size_t p = 0; p < kPhrases.size(); ++p) {
    const int kind = p < 4 ? 0 : p < 6 ? 1 : 2;
    if (kPhraseAnchors[p].kind != kind) return false;
  }
  bool keys[kNoPhrase + 1] = {};
  for (unsigned key = 0; key < 8; ++key) {
    keys[kCandidatePairs[kindOf(static_cast<unsigned char>(kAnchors[0].first)) * 8 + key].first.phrase] = true;
  }
  return keys[0] && keys[1] && keys[2] && keys[3];
}(), "each phrase holds exactly its family's anchor, and the packet key tells the four apart");
static_assert([] {
  for (const LogAnchor& anchor : kAnchors) {
    const auto small = static_cast<unsigned char>(anchor.first | 0x20);
    if (kindOf(small) != kindOf(static_cast<unsigned char>(anchor.first & ~0x20))) return false;
  }
  const unsigned packet = kindOf(kAnchors[0].first), messages = kindOf(kAnchors[1].first),
                 left = kindOf(kAnchors[2].first);
  return packet != messages && packet != left && messages != left;
}(), "an anchor place's first letter, in either case, tells its anchor");

// The count in columns 9 to 11, widened from its low 16 bits with the sign kept.
std::int32_t lineCount(std::string_view line) {
  return static_cast<std::int16_t>(TextNumber(line.size() >= 9 ? line.substr(8, 3) : std::string_view()));
}

// The same from the three bytes at `at`, without a branch when they are digits after blanks,
// as the door writes them: each digit is then worth its place. Other bytes, or a blank after a
// digit (which the rule passes over), go by the rule itself.
std::uint32_t countAt(const unsigned char* at) {
  const std::uint32_t d0 = at[0] - static_cast<std::uint32_t>('0');
  const std::uint32_t d1 = at[1] - static_cast<std::uint32_t>('0');
  const std::uint32_t d2 = at[2] - static_cast<std::uint32_t>('0');
  const bool digit0 = d0 < 10, digit1 = d1 < 10, digit2 = d2 < 10;
  const bool blank0 = at[0] == ' ', blank1 = at[1] == ' ', blank2 = at[2] == ' ';
  const bool aligned = (digit0 | blank0) & (digit1 | (blank1 & blank0)) & (digit2 | (blank2 & blank1 & blank0));
  const std::uint32_t value = 100 * (d0 & (0u - digit0)) + 10 * (d1 & (0u - digit1)) + (d2 & (0u - digit2));
  if (aligned) return value;
  return static_cast<std::uint32_t>(
      lineCount(std::string_view(reinterpret_cast<const char*>(at) - kCountOffset, kCountOffset + 3)));
}

// The phrases that count the number in columns 9 to 11, as bits.
constexpr unsigned kCountingPhrases = [] {
  unsigned bits = 0;
  for (std::size_t p = 0; p < kPhrases.size(); ++p) {
    if (kPhrases[p].byCount != nullptr) bits |= 1u << p;
  }
  return bits;
}();

void applyPhrases(unsigned found, std::int32_t n, ActivityCounts& counts) {
  for (; found != 0; found &= found - 1) {
    const Phrase& phrase = kPhrases[static_cast<std::size_t>(std::countr_zero(found))];
    if (phrase.once != nullptr) counts.*phrase.once = WrapAdd(counts.*phrase.once, 1);
    if (phrase.byCount != nullptr) counts.*phrase.byCount = WrapAdd(counts.*phrase.byCount, n);
  }
}

// What the anchor places of a region counted, per phrase: the lines, the sum of their counts
// (both wrapping as the counters do), and the line where the phrase last counted, so that a
// phrase counts once per line.
struct RegionTally {
  std::uint32_t lines[kNoPhrase + 1] = {};
  std::uint32_t sums[kNoPhrase + 1] = {};
};

// Tallies the candidate at the anchor place at, in a line that holds no other anchor place (so
// that the phrase counts once for it) and no lone CR.
template <std::size_t words>
void tallyCandidate(const unsigned char* data, std::size_t lineStart, std::size_t at,
                    Candidate candidate, std::uint32_t n, RegionTally& tally) {
  const std::size_t p = candidate.phrase;
  // A phrase beginning before its column is not looked for (where it would begin before the
  // data, the bytes compared are those before it, and the column test fails). Whether it
  // counts is worked out as a mask, not a branch: it is true or false at random.
  const std::uint32_t take = static_cast<std::uint32_t>(at - lineStart >= candidate.nearest) &
                             static_cast<std::uint32_t>(matches<words>(data + at - candidate.offset, kFoldedPhrases[p]));
  tally.lines[p] += take;
  tally.sums[p] += n & (0u - take);
}

#if defined(__SSE2__)
// A line with several anchor places is counted from them where vectors make regions worth
// taking; the plain build (DOS, where they are not taken) keeps the line rule for it.
constexpr bool kCountsPlacesOfLine = true;
#else
constexpr bool kCountsPlacesOfLine = false;
#endif

// Whether the candidate's phrase stands at the anchor place at, from its column (see below).
template <std::size_t words>
unsigned candidateFound(const unsigned char* data, std::size_t lineStart, std::size_t at, Candidate candidate) {
  return static_cast<unsigned>(at - lineStart >= candidate.nearest) &
         static_cast<unsigned>(matches<words>(data + at - candidate.offset, kFoldedPhrases[candidate.phrase]));
}

// Counts the LF-ended line [lineStart, lineFeed], without a lone CR, that holds several anchor
// places, from places[0] on: every phrase that stands in it holds its anchor, so the phrases
// found at its places are those the line rule finds, each counted once.
void countPlacesOfLine(const unsigned char* data, std::size_t lineStart, std::size_t lineFeed,
                       const std::uint32_t* places, std::size_t placeCount, ActivityCounts& counts) {
  unsigned found = 0;
  for (std::size_t j = 0; j < placeCount && places[j] < lineFeed; ++j) {
    const std::size_t at = places[j];
    const CandidatePair& pair = kCandidatePairs[kindOf(data[at]) * 8 + (data[at + kPacketKey] & 7u)];
    found |= candidateFound<kPhraseWords>(data, lineStart, at, pair.first) << pair.first.phrase;
    found |= candidateFound<kShortWords>(data, lineStart, at, pair.second) << pair.second.phrase;
  }
  found &= (1u << kNoPhrase) - 1;  // the phrase that never counts
  if (found == 0) return;
  const std::string_view bytes(reinterpret_cast<const char*>(data), lineFeed + 1);
  const std::string_view line = bytes.substr(lineStart, BreakLine(bytes.substr(lineStart), true).length);
  applyPhrases(found, (found & kCountingPhrases) != 0 ? lineCount(line) : 0, counts);
}

// Counts the LF-ended line [lineStart, lineFeed] that lone CRs split, line by line as
// FileReadLine reads it.
void countSplitLine(const unsigned char* data, std::size_t lineStart, std::size_t lineFeed,
                    ActivityCounts& counts) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), lineFeed + 1);
  for (std::size_t start = lineStart; start <= lineFeed;) {
    const LineBreak line = BreakLine(bytes.substr(start), true);
    countLogLine(bytes.substr(start, line.length), counts);
    start += line.next;
  }
}

// Counts the lines of a clean region by visiting only its anchor places. A line with one
// place and no lone CR, nearly every line visited, is tallied without a branch; one with more
// places is counted once from all of them, and one with a lone CR goes by the line rule.
void countRegion(const LogReader& reader, ActivityCounts& counts) {
  const unsigned char* data = logBytes(reader);
  RegionTally tally;
  const std::uint32_t* places = reader.anchorPlaces.data();
  const std::size_t placeCount = reader.anchorPlaceCount;
  std::size_t lineStart = placeCount > 0 ? regionLineStart(reader, places[0]) : 0;
  std::size_t previousStart = ~std::size_t{0};
  for (std::size_t i = 0; i < placeCount; ++i) {
    const std::size_t at = places[i];
    const std::size_t nextStart = i + 1 < placeCount ? regionLineStart(reader, places[i + 1]) : ~std::size_t{0};
    const std::size_t thisStart = lineStart;
    lineStart = nextStart;
    if (thisStart == previousStart) continue;  // counted with the place before
    previousStart = thisStart;
    const bool severalPlaces = nextStart == thisStart;
    if ((severalPlaces && !kCountsPlacesOfLine) ||
        (reader.loneReturns && regionLineHoldsReturn(reader, thisStart, regionLineFeed(reader, at)))) {
      countSplitLine(data, thisStart, regionLineFeed(reader, at), counts);
      continue;
    }
    if constexpr (kCountsPlacesOfLine) {
      if (severalPlaces) {
        countPlacesOfLine(data, thisStart, regionLineFeed(reader, at), places + i, placeCount - i, counts);
        continue;
      }
    }
    const CandidatePair& pair = kCandidatePairs[kindOf(data[at]) * 8 + (data[at + kPacketKey] & 7u)];
    // A branch, not a mask: reading the count costs more than a mispredicted jump past it.
    const std::uint32_t n = pair.counting ? countAt(data + thisStart + kCountOffset) : 0;
    tallyCandidate<kPhraseWords>(data, thisStart, at, pair.first, n, tally);
    tallyCandidate<kShortWords>(data, thisStart, at, pair.second, n, tally);
  }
  for (std::size_t p = 0; p < kPhrases.size(); ++p) {
    if (kPhrases[p].once != nullptr) {
      counts.*kPhrases[p].once = WrapAdd(counts.*kPhrases[p].once, static_cast<std::int32_t>(tally.lines[p]));
    }
    if (kPhrases[p].byCount != nullptr) {
      counts.*kPhrases[p].byCount = WrapAdd(counts.*kPhrases[p].byCount, static_cast<std::int32_t>(tally.sums[p]));
    }
  }
}

}  // namespace

std::int32_t minutesSinceMark(std::int32_t runStartSeconds, std::int32_t markedSeconds) {
  std::int32_t now = runStartSeconds;
  if (markedSeconds > now) now = WrapAdd(now, kSecondsPerDay);
  // A damaged marker may hold any number; its negation must wrap too.
  return WrapAdd(now, WrapMultiply(markedSeconds, -1)) / 60;
}

void countLogLine(std::string_view line, ActivityCounts& counts) {
  unsigned found = 0;
  for (std::size_t p = 0; p < kPhrases.size(); ++p) {
    if (FindText(kPhrases[p].startColumn, line, kPhrases[p].text) != 0) found |= 1u << p;
  }
  applyPhrases(found, (found & kCountingPhrases) != 0 ? lineCount(line) : 0, counts);
}

StageResult scanActivityLog(std::string_view logPath, std::int32_t markedLogSize,
                            ActivityCounts& counts) {
  return scanActivityLog(logPath, markedLogSize, counts, LogReadSize());
}

StageResult scanActivityLog(std::string_view logPath, std::int32_t markedLogSize,
                            ActivityCounts& counts, std::size_t readSize, LogSearch search) {
  const std::string path(logPath);
  const FileHandle handle = FileOpenShared(path, kAccessRead, kShareDenyNone);
  if (FileErrorFlag()) return Failure{"Error opening [" + path + "]", FileErrorCode()};
  // No log at the mark: the position lies past any end, so nothing is read.
  if (markedLogSize == -1) {
    FileClose(handle);
    return std::nullopt;
  }
  FileSeekWide(handle, markedLogOffset(markedLogSize, FileLengthWide(handle)));
  if (FileErrorFlag()) {
    return CloseAfterFailure(handle, Failure{"Error seeking [" + path + "]", FileErrorCode()});
  }

  LogReader reader;
  startLogReader(reader, handle, kMaxLineLength, readSize, search);
  const bool lineFeedEndsLine = FileLineFeedEndsLine();
  for (;;) {
    // Clean regions are cut at LFs; where an LF alone is data (DOS), every line goes by the
    // line rule.
    if (lineFeedEndsLine) {
      LogRegion region;
      if (!takeCleanRegion(reader, region)) {
        return CloseAfterFailure(handle, Failure{"Error reading [" + path + "]", reader.errorCode});
      }
      countRegion(reader, counts);
    }
    // What the region could not vouch for, line by line, each followed by the end test.
    bool ended = false;
    while (!ended && (!lineFeedEndsLine || reader.begin < reader.exactUntil)) {
      std::string_view line;
      const LogLineStatus status = nextLogLine(reader, line);
      if (status == LogLineStatus::Failed) {
        return CloseAfterFailure(handle, Failure{"Error reading [" + path + "]", reader.errorCode});
      }
      if (status == LogLineStatus::Line) countLogLine(line, counts);
      ended = status == LogLineStatus::End || logReaderAtEnd(reader);
    }
    if (ended || logReaderAtEnd(reader)) break;
  }
  FileClose(handle);  // a failed close of a log only read is of no consequence
  return std::nullopt;
}
