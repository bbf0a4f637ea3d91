#include "accounting/activity_log.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>

#include "accounting/log_reader.h"
#include "support/file.h"
#include "support/platform.h"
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

// A phrase prepared for comparing eight bytes at a time, always five words:
// (x | mask) == small holds for every byte exactly when the text byte is the phrase's letter in
// either case, or its other byte; past the phrase's end every byte passes.
constexpr std::size_t kPhraseWords = 5;
struct FoldedPhrase {
  unsigned char small[8 * kPhraseWords] = {};
  unsigned char mask[8 * kPhraseWords] = {};
};

constexpr FoldedPhrase foldPhrase(std::string_view text) {
  FoldedPhrase folded;
  for (std::size_t i = 0; i < 8 * kPhraseWords; ++i) {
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

// Whether the phrase stands at text, comparing its first `words` words (which may be read
// past the phrase's end). No branch.
template <std::size_t words>
bool matches(const unsigned char* text, const FoldedPhrase& phrase) {
  std::uint64_t differ = 0;
#pragma GCC unroll 5
  for (std::size_t i = 0; i < 8 * words; i += 8) {
    std::uint64_t bytes, small, mask;
    std::memcpy(&bytes, text + i, 8);
    std::memcpy(&small, phrase.small + i, 8);
    std::memcpy(&mask, phrase.mask + i, 8);
    differ |= (bytes | mask) ^ small;
  }
  return differ == 0;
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
};

constexpr Candidate candidateOf(std::size_t phrase) {
  return {static_cast<std::uint8_t>(phrase), static_cast<std::uint8_t>(kPhraseAnchors[phrase].offset)};
}

// The four phrases of "packet" differ in the byte 13 places after its p, and the low three
// bits of that byte (the same in both cases of a letter) tell them apart: one candidate per
// place, chosen without a branch. "messages" may be both "personal messages" and "messages
// in"; "g..l" is only in "line message left in", whose second candidate is the phrase that
// never counts.
constexpr std::size_t kPacketKey = 13;
constexpr Candidate kNoCandidate = {static_cast<std::uint8_t>(kNoPhrase), 0};
constexpr std::array<Candidate, 8> kPacketCandidates = [] {
  std::array<Candidate, 8> byKey{};
  for (Candidate& candidate : byKey) candidate = kNoCandidate;
  for (std::size_t p = 0; p < 4; ++p) {
    const std::size_t key = static_cast<unsigned char>(kPhrases[p].text[kPhraseAnchors[p].offset + kPacketKey]) & 7;
    byKey[key] = candidateOf(p);
  }
  return byKey;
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
  for (const Candidate& candidate : kPacketCandidates) keys[candidate.phrase] = true;
  return keys[0] && keys[1] && keys[2] && keys[3];
}(), "each phrase holds exactly its family's anchor, and the packet key tells the four apart");
static_assert(smallLetter(kAnchors[0].first) != smallLetter(kAnchors[1].first) &&
              smallLetter(kAnchors[0].first) != smallLetter(kAnchors[2].first) &&
              smallLetter(kAnchors[1].first) != smallLetter(kAnchors[2].first),
              "an anchor place's first letter tells its anchor");

// Columns 9 to 11 start 8 bytes into the line; a candidate must begin at or after its column.
constexpr std::size_t kCountOffset = 8;
constexpr std::array<std::size_t, kNoPhrase + 1> kPhraseColumns = [] {
  std::array<std::size_t, kNoPhrase + 1> columns{};
  for (std::size_t p = 0; p < kPhrases.size(); ++p) columns[p] = static_cast<std::size_t>(kPhrases[p].startColumn - 1);
  columns[kNoPhrase] = std::size_t{1} << 20;  // beyond any line
  return columns;
}();

// The count in columns 9 to 11, widened from its low 16 bits with the sign kept.
std::int32_t lineCount(std::string_view line) {
  return static_cast<std::int16_t>(TextNumber(line.size() >= 9 ? line.substr(8, 3) : std::string_view()));
}

// The same from the three bytes at `at`, without a branch when they are digits and blanks
// (blanks are passed over wherever they stand, and digits taken as they come).
std::uint32_t countAt(const unsigned char* at) {
  std::uint32_t value = 0;
  bool plain = true;
  for (int k = 0; k < 3; ++k) {
    const std::uint32_t digit = at[k] - static_cast<std::uint32_t>('0');
    const bool isDigit = digit < 10;
    plain &= isDigit | (at[k] == ' ');
    value = isDigit ? value * 10 + digit : value;
  }
  if (!plain) {
    value = static_cast<std::uint32_t>(lineCount(std::string_view(reinterpret_cast<const char*>(at) - kCountOffset, kCountOffset + 3)));
  }
  return value;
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
  std::size_t countedAt[kNoPhrase + 1];
};

template <std::size_t words>
void tallyCandidate(const unsigned char* data, std::size_t lineStart, std::size_t at,
                    Candidate candidate, std::uint32_t n, RegionTally& tally) {
  const std::size_t p = candidate.phrase;
  // A phrase beginning before its column is not looked for; where it would begin before the
  // buffer, the bytes compared are the buffer's first ones, and the column test fails. Whether
  // it counts is worked out as a mask, not a branch: it is true or false at random.
  const std::size_t begin = at >= candidate.offset ? at - candidate.offset : 0;
  const std::uint32_t take = static_cast<std::uint32_t>(at >= lineStart + kPhraseColumns[p] + candidate.offset) &
                             static_cast<std::uint32_t>(tally.countedAt[p] != lineStart) &
                             static_cast<std::uint32_t>(matches<words>(data + begin, kFoldedPhrases[p]));
  const std::uint32_t all = 0u - take;
  tally.countedAt[p] ^= (tally.countedAt[p] ^ lineStart) & (std::size_t{0} - take);
  tally.lines[p] += take;
  tally.sums[p] += n & all;
}

// Counts the LF-ended line [lineStart, lineFeed] that lone CRs split, line by line as
// FileReadLine reads it.
void countSplitLine(const unsigned char* data, std::size_t lineStart, std::size_t lineFeed,
                    ActivityCounts& counts) {
  for (std::size_t start = lineStart; start <= lineFeed;) {
    std::size_t end = start;
    while (data[end] != '\r' && data[end] != '\n') ++end;
    std::size_t length = end - start;
    if (length > 0 && data[end - 1] == 26) --length;  // a final Ctrl-Z is dropped
    countLogLine(std::string_view(reinterpret_cast<const char*>(data + start), length), counts);
    start = end + (data[end] == '\r' ? 2 : 1);
  }
}

// Counts the lines of a clean region by visiting only its anchor places.
void countRegion(const LogReader& reader, const LogRegion& region, ActivityCounts& counts) {
  const unsigned char* data = logBytes(reader);
  RegionTally tally;
  for (std::size_t& at : tally.countedAt) at = ~std::size_t{0};
  std::size_t splitLine = ~std::size_t{0};  // the last line counted by countSplitLine
  for (std::size_t b = 0; b < reader.anchorBlockCount; ++b) {
    std::uint64_t bits = reader.anchorBits[b];
    const std::size_t block = 64 * std::size_t{reader.anchorBlocks[b]};
    for (; bits != 0; bits &= bits - 1) {
      const std::size_t at = block + static_cast<std::size_t>(std::countr_zero(bits));
      if (at >= region.end) break;
      const std::size_t lineStart = regionLineStart(reader, region, at);
      const std::size_t lineFeed = regionLineFeed(reader, at);
      if (regionLineHoldsReturn(reader, lineStart, lineFeed)) {
        if (lineStart != splitLine) countSplitLine(data, lineStart, lineFeed, counts);
        splitLine = lineStart;
        continue;
      }
      if ((data[at] | 0x20) == smallLetter(kAnchors[0].first)) {
        const Candidate packet = kPacketCandidates[data[at + kPacketKey] & 7];
        tallyCandidate<kPhraseWords>(data, lineStart, at, packet, 0, tally);
        continue;
      }
      const bool messages = (data[at] | 0x20) == smallLetter(kAnchors[1].first);
      const std::uint32_t n = countAt(data + lineStart + kCountOffset);
      const Candidate candidates[2] = {messages ? candidateOf(5) : candidateOf(6),
                                       messages ? candidateOf(4) : kNoCandidate};
      for (const Candidate& candidate : candidates) {
        tallyCandidate<kShortWords>(data, lineStart, at, candidate, n, tally);
      }
    }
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
                            ActivityCounts& counts, std::size_t readSize) {
  const std::string path(logPath);
  const FileHandle handle = FileOpenShared(path, kAccessRead, kShareDenyNone);
  if (FileErrorFlag()) return Failure{"Error opening [" + path + "]", FileErrorCode()};
  // No log at the mark: the position lies past any end, so nothing is read.
  if (markedLogSize == -1) {
    FileClose(handle);
    return std::nullopt;
  }
  FileSeek(handle, markedLogSize);
  if (FileErrorFlag()) {
    return CloseAfterFailure(handle, Failure{"Error seeking [" + path + "]", FileErrorCode()});
  }

  LogReader reader;
  startLogReader(reader, handle, kMaxLineLength, readSize);
  for (;;) {
    // Clean regions are cut at LFs; where an LF alone is data (DOS), every line goes by the
    // line rule.
    if (kPlatformLineFeedEndsLine) {
      LogRegion region;
      if (!takeCleanRegion(reader, region)) {
        return CloseAfterFailure(handle, Failure{"Error reading [" + path + "]", reader.errorCode});
      }
      countRegion(reader, region, counts);
    }
    // What the region could not vouch for, line by line, each followed by the end test.
    bool ended = false;
    while (!ended && (!kPlatformLineFeedEndsLine || reader.begin < reader.exactUntil)) {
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
