#include "accounting/activity_log.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>

#include "accounting/log_reader.h"
#include "support/file.h"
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

// A phrase prepared for comparing eight bytes at a time: x | mask == small holds for every
// byte exactly when the text byte is the phrase's letter in either case, or its other byte.
struct FoldedPhrase {
  unsigned char small[40] = {};
  unsigned char mask[40] = {};
  std::size_t size = 0;
};

constexpr FoldedPhrase foldPhrase(std::string_view text) {
  FoldedPhrase folded;
  folded.size = text.size();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    folded.small[i] = letter ? static_cast<unsigned char>(c | 0x20) : c;
    folded.mask[i] = letter ? 0x20 : 0;
  }
  return folded;
}

constexpr std::array<FoldedPhrase, 7> foldPhrases() {
  std::array<FoldedPhrase, 7> folded{};
  for (std::size_t p = 0; p < kPhrases.size(); ++p) folded[p] = foldPhrase(kPhrases[p].text);
  return folded;
}
constexpr std::array<FoldedPhrase, 7> kFoldedPhrases = foldPhrases();

bool sameWord(const unsigned char* text, const FoldedPhrase& phrase, std::size_t i) {
  std::uint64_t bytes, small, mask;
  std::memcpy(&bytes, text + i, 8);
  std::memcpy(&small, phrase.small + i, 8);
  std::memcpy(&mask, phrase.mask + i, 8);
  return (bytes | mask) == small;
}

// Whether the phrase stands at text (which holds at least phrase.size bytes, 8 or more).
bool matches(const unsigned char* text, const FoldedPhrase& phrase) {
  std::size_t i = 0;
  for (; i + 8 <= phrase.size; i += 8) {
    if (!sameWord(text, phrase, i)) return false;
  }
  return i == phrase.size || sameWord(text, phrase, phrase.size - 8);
}

// Every phrase holds one of three anchors, two letters at a fixed distance that are seldom
// seen together elsewhere: "V..d" (Vardel), "m......s" (messages) and "g..l" (message left).
// The reader finds them many bytes at a time; only the places where one stands are looked at.
constexpr std::array<LogAnchor, 3> kAnchors = {{{'V', 'd', 3}, {'m', 's', 7}, {'g', 'l', 3}}};

constexpr unsigned char smallLetter(char c) { return static_cast<unsigned char>(c) | 0x20; }

// Where in the phrase its anchor stands, and which anchor it is.
struct PhraseAnchor {
  int kind = -1;
  std::size_t offset = 0;
};

constexpr PhraseAnchor anchorOfPhrase(std::string_view text) {
  PhraseAnchor found;
  for (int kind = 0; kind < static_cast<int>(kAnchors.size()); ++kind) {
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

// Which phrase an anchor place may begin, as seen from the place: phrase and anchor offset.
struct Candidate {
  std::size_t phrase;
  std::size_t offset;
};

// The four phrases of "Vardel" differ in the byte 20 places after its V, and the low two bits
// of that byte (the same for both cases of a letter) tell them apart: one candidate per place.
constexpr std::size_t kVardelKey = 20;
constexpr std::array<Candidate, 4> kVardelCandidates = [] {
  std::array<Candidate, 4> byKey{};
  for (std::size_t p = 0; p < 4; ++p) {
    const std::size_t offset = kPhraseAnchors[p].offset;
    byKey[static_cast<unsigned char>(kPhrases[p].text[offset + kVardelKey]) & 3] = {p, offset};
  }
  return byKey;
}();
// "messages" may be both "personal messages" and "messages in"; "g..l" only "line message left in".
constexpr Candidate kPersonal = {4, kPhraseAnchors[4].offset};
constexpr Candidate kMessagesIn = {5, kPhraseAnchors[5].offset};
constexpr Candidate kLeft = {6, kPhraseAnchors[6].offset};

static_assert([] {
  for (std::size_t p = 0; p < kPhrases.size(); ++p) {
    const int kind = p < 4 ? 0 : p < 6 ? 1 : 2;
    if (kPhraseAnchors[p].kind != kind) return false;
  }
  bool keys[4] = {};
  for (const Candidate& c : kVardelCandidates) keys[c.phrase] = true;
  return keys[0] && keys[1] && keys[2] && keys[3] &&
         smallLetter(kAnchors[0].first) != smallLetter(kAnchors[1].first) &&
         smallLetter(kAnchors[0].first) != smallLetter(kAnchors[2].first) &&
         smallLetter(kAnchors[1].first) != smallLetter(kAnchors[2].first);
}(), "each phrase holds exactly its family's anchor; the Vardel key and the first letters are distinct");

// Whether the candidate phrase stands at its place in the line that begins at lineStart,
// from its start column on. The phrase holds no CR or LF, so a match ends inside the line.
bool candidateMatches(const unsigned char* data, std::size_t lineStart, std::size_t at,
                      Candidate candidate) {
  const auto column = static_cast<std::size_t>(kPhrases[candidate.phrase].startColumn - 1);
  if (at < lineStart + column + candidate.offset) return false;
  return matches(data + at - candidate.offset, kFoldedPhrases[candidate.phrase]);
}

// The phrases (a bit each) found at the anchor place `at` of the line beginning at lineStart.
unsigned phrasesAtAnchor(const unsigned char* data, std::size_t lineStart, std::size_t at) {
  const unsigned char kind = data[at] | 0x20;
  if (kind == smallLetter(kAnchors[0].first)) {
    const Candidate candidate = kVardelCandidates[data[at + kVardelKey] & 3];
    return candidateMatches(data, lineStart, at, candidate) ? 1u << candidate.phrase : 0;
  }
  if (kind == smallLetter(kAnchors[1].first)) {
    return (candidateMatches(data, lineStart, at, kPersonal) ? 1u << kPersonal.phrase : 0) |
           (candidateMatches(data, lineStart, at, kMessagesIn) ? 1u << kMessagesIn.phrase : 0);
  }
  return candidateMatches(data, lineStart, at, kLeft) ? 1u << kLeft.phrase : 0;
}

// The count in columns 9 to 11, widened from its low 16 bits with the sign kept.
std::int32_t lineCount(std::string_view line) {
  return static_cast<std::int16_t>(TextNumber(line.size() >= 9 ? line.substr(8, 3) : std::string_view()));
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

// Counts the lines of a clean region by visiting only its anchor places. A phrase counts once
// per line: the line where each phrase last counted is remembered.
void countRegion(const LogReader& reader, const LogRegion& region, ActivityCounts& counts) {
  const unsigned char* data = reader.buffer.data();
  std::size_t countedAt[kPhrases.size()];
  for (std::size_t& at : countedAt) at = ~std::size_t{0};
  for (std::size_t b = 0; b < reader.anchorBlockCount; ++b) {
    for (std::uint64_t bits = reader.anchorBits[b]; bits != 0; bits &= bits - 1) {
      const std::size_t at = 64 * std::size_t{reader.anchorBlocks[b]} +
                             static_cast<std::size_t>(std::countr_zero(bits));
      if (at >= region.end) return;
      const std::size_t lineStart = regionLineStart(reader, region, at);
      for (unsigned found = phrasesAtAnchor(data, lineStart, at); found != 0; found &= found - 1) {
        const auto p = static_cast<std::size_t>(std::countr_zero(found));
        if (countedAt[p] == lineStart) continue;
        countedAt[p] = lineStart;
        const std::string_view line(reinterpret_cast<const char*>(data + lineStart), at - lineStart);
        applyPhrases(1u << p, (kCountingPhrases >> p & 1) != 0 ? lineCount(line) : 0, counts);
      }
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
  startLogReader(reader, handle, kMaxLineLength, readSize, {kAnchors[0], kAnchors[1], kAnchors[2]});
  for (;;) {
    LogRegion region;
    if (!takeCleanRegion(reader, region)) {
      return CloseAfterFailure(handle, Failure{"Error reading [" + path + "]", reader.errorCode});
    }
    countRegion(reader, region, counts);
    // What the region could not vouch for, line by line, each followed by the end test.
    bool ended = false;
    while (!ended && reader.begin < reader.exactUntil) {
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
