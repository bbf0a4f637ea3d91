#include "accounting/log_scan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

// The fast scan is built where the processor has vectors, or words wide enough for the
// compiler's vector extensions to pay; elsewhere (the 16-bit DOS build) lines go one by one.
#if defined(__SSE2__) || defined(__ARM_NEON) || UINTPTR_MAX > 0xFFFFFFFFu
#define VS_SCAN_REGIONS 1
#if defined(__SSE2__)
#include <immintrin.h>
#elif defined(__ARM_NEON)
#include <arm_neon.h>
#endif
#endif

// A build for an x86-64 level below AVX2 also holds the scan built for AVX2, taken where the
// processor has it: the block search is most of the scan's own work, and AVX2 takes half the
// instructions of SSE2 for it.
#if defined(VS_SCAN_REGIONS) && defined(__x86_64__) && !defined(__AVX2__) && \
    (defined(__GNUC__) || defined(__clang__))
#define VS_SCAN_WIDE 1
#include <cpuid.h>
#endif

#include "support/line_rule.h"
#include "support/text.h"

namespace {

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

// The count in columns 9 to 11, widened from its low 16 bits with the sign kept.
std::int32_t lineCount(std::string_view line) {
  return static_cast<std::int16_t>(
      TextNumber(line.size() >= 9 ? line.substr(8, 3) : std::string_view()));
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

// The plain scan: every line by the line rule, each read followed by the end test.
bool scanByLines(LogReader& reader, ActivityCounts& counts, bool toKeptOffset) {
  for (bool ended = false; !ended && (!toKeptOffset || reader.begin < reader.keptOffset);) {
    std::string_view line;
    const LogLineStatus status = nextLogLine(reader, line);
    if (status == LogLineStatus::Failed) return false;
    if (status == LogLineStatus::Line) countLogLine(line, counts);
    ended = status == LogLineStatus::End || logReaderAtEnd(reader);
  }
  return true;
}

}  // namespace

void countLogLine(std::string_view line, ActivityCounts& counts) {
  unsigned found = 0;
  for (std::size_t p = 0; p < kPhrases.size(); ++p) {
    if (FindText(kPhrases[p].startColumn, line, kPhrases[p].text) != 0) found |= 1u << p;
  }
  applyPhrases(found, (found & kCountingPhrases) != 0 ? lineCount(line) : 0, counts);
}

#if defined(VS_SCAN_REGIONS)
namespace {

constexpr unsigned char kCr = 13;
constexpr unsigned char kLf = 10;
// x | 0x20 is the small letter exactly when x is an ASCII letter in either case.
constexpr unsigned char kSmallLetterBit = 0x20;
constexpr unsigned char smallLetter(char c) {
  return static_cast<unsigned char>(c) | kSmallLetterBit;
}

// Blocks searched for one region at most (32 KiB): its bytes are still in the processor's
// nearest cache when its anchor places are visited.
constexpr std::size_t kRegionBlocks = 512;

// A phrase prepared for comparing many bytes at a time: (x | mask) == small holds for every
// byte exactly when the text byte is the phrase's letter in either case, or its other byte;
// past the phrase's end every byte passes. A phrase holds at most kPhraseWords eight-byte
// words; kFoldedBytes are as many as the widest compare takes in whole steps.
constexpr std::size_t kPhraseWords = 5;
constexpr std::size_t kFoldedBytes = 64;
struct FoldedPhrase {
  alignas(32) unsigned char small[kFoldedBytes] = {};
  alignas(32) unsigned char mask[kFoldedBytes] = {};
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
static_assert(
    [] {
      for (const Phrase& phrase : kPhrases) {
        if (phrase.text.size() > 8 * kPhraseWords) return false;
      }
      return true;
    }(),
    "every phrase fits in its words");

// Every phrase holds one of the three anchors, two letters at a fixed distance that are
// seldom seen together elsewhere: "p..k" (packet), "m......s" (messages) and "g..l" (message
// left); counted in logs, nearly every place where one stands begins a phrase. ("Vardel"
// would do for the first four, but the door's other lines hold it too.)
constexpr int kLogAnchorCount = 3;
static_assert(std::size(kLogAnchors) == kLogAnchorCount && kLogAnchors[0].first == 'p' &&
                  kLogAnchors[1].first == 'm' && kLogAnchors[2].first == 'g',
              "the anchors of the tables below");

// Where in the phrase its anchor stands, and which anchor it is.
struct PhraseAnchor {
  int kind = -1;
  std::size_t offset = 0;
};

constexpr PhraseAnchor anchorOfPhrase(std::string_view text) {
  PhraseAnchor found;
  for (int kind = 0; kind < kLogAnchorCount; ++kind) {
    const LogAnchor& anchor = kLogAnchors[kind];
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
    pairs[kindOf(static_cast<unsigned char>(kLogAnchors[1].first)) * 8 + key] = {
        candidateOf(5), candidateOf(4), true};
    pairs[kindOf(static_cast<unsigned char>(kLogAnchors[2].first)) * 8 + key] = {
        candidateOf(6), kNoCandidate, true};
  }
  for (std::size_t p = 0; p < 4; ++p) {
    const std::size_t key =
        static_cast<unsigned char>(kPhrases[p].text[kPhraseAnchors[p].offset + kPacketKey]) & 7;
    pairs[kindOf(static_cast<unsigned char>(kLogAnchors[0].first)) * 8 + key] = {
        candidateOf(p), kNoCandidate, false};
  }
  return pairs;
}();
// The phrases of the other two anchors are short: fewer words are compared for them.
constexpr std::size_t kShortWords = 3;
static_assert(kPhrases[4].text.size() <= 8 * kShortWords &&
              kPhrases[5].text.size() <= 8 * kShortWords &&
              kPhrases[6].text.size() <= 8 * kShortWords);

static_assert(
    [] {
      for (std::size_t p = 0; p < kPhrases.size(); ++p) {
        const int kind = p < 4 ? 0 : p < 6 ? 1 : 2;
        if (kPhraseAnchors[p].kind != kind) return false;
      }
      bool keys[kNoPhrase + 1] = {};
      for (unsigned key = 0; key < 8; ++key) {
        keys[kCandidatePairs[kindOf(static_cast<unsigned char>(kLogAnchors[0].first)) * 8 + key]
                 .first.phrase] = true;
      }
      return keys[0] && keys[1] && keys[2] && keys[3];
    }(),
    "each phrase holds exactly its family's anchor, and the packet key tells the four apart");
static_assert(
    [] {
      for (const LogAnchor& anchor : kLogAnchors) {
        const auto small = static_cast<unsigned char>(anchor.first | 0x20);
        if (kindOf(small) != kindOf(static_cast<unsigned char>(anchor.first & ~0x20))) return false;
      }
      const unsigned packet = kindOf(kLogAnchors[0].first), messages = kindOf(kLogAnchors[1].first),
                     left = kindOf(kLogAnchors[2].first);
      return packet != messages && packet != left && messages != left;
    }(),
    "an anchor place's first letter, in either case, tells its anchor");

// The candidates of the anchor place at.
inline const CandidatePair& candidatesAt(const unsigned char* at) {
  return kCandidatePairs[kindOf(at[0]) * 8 + (at[kPacketKey] & 7u)];
}

// What the anchor places of a region counted, per phrase: the lines and the sum of their
// counts, both wrapping as the counters do.
struct RegionTally {
  std::uint32_t lines[kNoPhrase + 1] = {};
  std::uint32_t sums[kNoPhrase + 1] = {};
};

void addTally(const RegionTally& tally, ActivityCounts& counts) {
  for (std::size_t p = 0; p < kPhrases.size(); ++p) {
    if (kPhrases[p].once != nullptr) {
      counts.*kPhrases[p].once =
          WrapAdd(counts.*kPhrases[p].once, static_cast<std::int32_t>(tally.lines[p]));
    }
    if (kPhrases[p].byCount != nullptr) {
      counts.*kPhrases[p].byCount =
          WrapAdd(counts.*kPhrases[p].byCount, static_cast<std::int32_t>(tally.sums[p]));
    }
  }
}

// Applies the phrases found (bits, the one that never counts among them) to the LF-ended
// line [lineStart, lineFeed] without a lone CR.
void countPhrasesOfLine(unsigned found, const unsigned char* data, std::size_t lineStart,
                        std::size_t lineFeed, ActivityCounts& counts) {
  found &= (1u << kNoPhrase) - 1;
  if (found == 0) return;
  const std::string_view bytes(reinterpret_cast<const char*>(data), lineFeed + 1);
  const std::string_view line =
      bytes.substr(lineStart, BreakLine(bytes.substr(lineStart), true).length);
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

// For a block without an LF: whether the line that runs through it, from lineStart, reaches
// maxLength bytes before its end (a CR or an LF; the data's end counts as one when the data
// stops short of maxLength bytes).
bool lineTooLong(const LogReader& reader, std::size_t lineStart, std::size_t word,
                 std::size_t maxLength) {
  const unsigned char* data = logBytes(reader);
  const std::size_t limit = std::min(lineStart + maxLength, reader.filled);
  for (std::size_t at = 64 * word; at < limit; ++at) {
    if (data[at] == kCr || data[at] == kLf) return false;
  }
  return limit == lineStart + maxLength;
}

// The room a region needs, taken at the first: the bitmaps and line starts per block, and its
// anchor places (at most one per byte, and four written past the last).
void allocateRegions(LogRegions& regions, const LogReader& reader) {
  const std::size_t blocks = reader.capacity / 64 + 2;
  regions.lineFeeds.assign(blocks, 0);
  regions.lineStarts.assign(blocks, 0);
  regions.anchorBlocks.assign(blocks, 0);
  regions.anchorBits.assign(blocks, 0);
  regions.anchorPlaces.assign(64 * std::min(blocks, kRegionBlocks + 1) + 4, 0);
}

// A level's entry points (accounting/log_scan_level.h).
struct ScanKernel {
  bool (*takeCleanRegion)(LogReader&, LogRegions&, LogRegion&);
  void (*countRegion)(const LogReader&, const LogRegions&, ActivityCounts&);
  bool (*lineHoldsReturn)(const LogReader&, std::size_t, std::size_t);
};

// The build's own level.
namespace build {
#if defined(__AVX2__)
#define VS_VECTOR_BYTES 32
#else
#define VS_VECTOR_BYTES 16
#endif
#include "accounting/log_scan_level.h"
#undef VS_VECTOR_BYTES
}  // namespace build

}  // namespace

#if defined(VS_SCAN_WIDE)
// AVX2, with the bit operations of the processors that have it (as -march=x86-64-v3).
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,bmi,bmi2,lzcnt,popcnt"))), \
                             apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,bmi,bmi2,lzcnt,popcnt")
#endif
namespace {
namespace wide {
#define VS_VECTOR_BYTES 32
#include "accounting/log_scan_level.h"
#undef VS_VECTOR_BYTES
}  // namespace wide
}  // namespace
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

namespace {

#if defined(VS_SCAN_WIDE)
// AVX2 with BMI1, BMI2 and POPCNT (__builtin_cpu_supports), and LZCNT, which not every
// compiler's __builtin_cpu_supports knows (CPUID 0x80000001, ECX bit 5).
bool processorRunsWide() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  const bool lzcnt =
      __get_cpuid(0x80000001u, &eax, &ebx, &ecx, &edx) != 0 && (ecx & (1u << 5)) != 0;
  return lzcnt && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
}
#endif

// The kernel of a level, or null for Lines and for a level this processor cannot run.
const ScanKernel* kernelOf(ScanLevel level) {
  if (level == ScanLevel::Build) return &build::kScanKernel;
#if defined(VS_SCAN_WIDE)
  if (level == ScanLevel::Wide && processorRunsWide()) return &wide::kScanKernel;
#endif
  return nullptr;
}

}  // namespace

bool takeCleanRegion(LogReader& reader, LogRegions& regions, LogRegion& region, ScanLevel level) {
  const ScanKernel* kernel = kernelOf(level);
  return (kernel != nullptr ? kernel : &build::kScanKernel)
      ->takeCleanRegion(reader, regions, region);
}

bool regionLineHoldsReturn(const LogReader& reader, std::size_t lineStart, std::size_t lineFeed,
                           ScanLevel level) {
  const ScanKernel* kernel = kernelOf(level);
  return (kernel != nullptr ? kernel : &build::kScanKernel)
      ->lineHoldsReturn(reader, lineStart, lineFeed);
}
#endif  // VS_SCAN_REGIONS

std::vector<ScanLevel> runnableScanLevels() {
  std::vector<ScanLevel> levels = {ScanLevel::Lines};
#if defined(VS_SCAN_REGIONS)
  levels.push_back(ScanLevel::Build);
#endif
#if defined(VS_SCAN_WIDE)
  if (processorRunsWide()) levels.push_back(ScanLevel::Wide);
#endif
  return levels;
}

ScanLevel fastestScanLevel() {
#if defined(VS_SCAN_WIDE)
  if (processorRunsWide()) return ScanLevel::Wide;
#endif
#if defined(VS_SCAN_REGIONS)
  return ScanLevel::Build;
#else
  return ScanLevel::Lines;
#endif
}

const char* scanLevelName(ScanLevel level) {
  return level == ScanLevel::Lines   ? "line by line"
         : level == ScanLevel::Build ? "the build's vectors"
                                     : "AVX2";
}

bool scanLog(LogReader& reader, ActivityCounts& counts, ScanLevel level) {
#if defined(VS_SCAN_REGIONS)
  // Regions are cut at LFs; where an LF alone is data, every line goes by the line rule.
  const ScanKernel* kernel = reader.lineFeedEndsLine ? kernelOf(level) : nullptr;
  if (kernel != nullptr) {
    LogRegions regions;
    for (;;) {
      LogRegion region;
      if (!kernel->takeCleanRegion(reader, regions, region)) return false;
      kernel->countRegion(reader, regions, counts);
      // What the region could not vouch for, line by line.
      if (!scanByLines(reader, counts, true)) return false;
      if (logReaderAtEnd(reader)) return true;
    }
  }
#else
  static_cast<void>(level);
#endif
  return scanByLines(reader, counts, false);
}
