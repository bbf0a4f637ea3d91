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

// Every phrase holds one of four anchors at a fixed offset, four bytes whose first two are
// seldom seen together: "rdel" (Vardel), "rson" (personal messages), "s in" (messages in)
// and "ft i" (message left in). The reader finds them many bytes at a time, which leaves only
// the lines holding one to be looked at closely.
constexpr std::array<std::string_view, 4> kAnchors = {"rdel", "rson", "s in", "ft i"};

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
constexpr std::array<FoldedPhrase, 4> kFoldedAnchors = {foldPhrase(kAnchors[0]), foldPhrase(kAnchors[1]),
                                                       foldPhrase(kAnchors[2]), foldPhrase(kAnchors[3])};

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

// Which anchor stands at at (4 bytes), or -1.
int anchorAt(const unsigned char* at) {
  std::uint32_t bytes;
  std::memcpy(&bytes, at, 4);
  for (int kind = 0; kind < static_cast<int>(kAnchors.size()); ++kind) {
    std::uint32_t small, mask;
    std::memcpy(&small, kFoldedAnchors[kind].small, 4);
    std::memcpy(&mask, kFoldedAnchors[kind].mask, 4);
    if ((bytes | mask) == small) return kind;
  }
  return -1;
}

// Offset of an anchor's first letter within a phrase.
struct PhraseAnchor {
  int kind;
  std::size_t offset;
};

constexpr std::array<PhraseAnchor, 7> anchorsOfPhrases() {
  std::array<PhraseAnchor, 7> result{};
  for (std::size_t p = 0; p < kPhrases.size(); ++p) {
    result[p] = {-1, 0};
    for (int kind = 0; kind < static_cast<int>(kAnchors.size()) && result[p].kind < 0; ++kind) {
      const std::size_t at = kPhrases[p].text.find(kAnchors[kind]);
      if (at != std::string_view::npos) result[p] = {kind, at};
    }
  }
  return result;
}
constexpr std::array<PhraseAnchor, 7> kPhraseAnchors = anchorsOfPhrases();
static_assert([] {
  for (const PhraseAnchor& anchor : kPhraseAnchors) {
    if (anchor.kind < 0) return false;
  }
  return true;
}(), "every phrase holds an anchor");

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

// The phrases of each anchor, as bits.
constexpr std::array<unsigned, 4> phrasesOfAnchors() {
  std::array<unsigned, 4> bits{};
  for (std::size_t p = 0; p < kPhrases.size(); ++p) bits[kPhraseAnchors[p].kind] |= 1u << p;
  return bits;
}
constexpr std::array<unsigned, 4> kPhrasesOfAnchor = phrasesOfAnchors();

// The phrases that an anchor at offset `at` of the line completes (a bit per phrase).
unsigned phrasesAtAnchor(const unsigned char* line, std::size_t length, std::size_t at) {
  const int kind = anchorAt(line + at);
  if (kind < 0) return 0;
  unsigned found = 0;
  for (unsigned candidates = kPhrasesOfAnchor[kind]; candidates != 0; candidates &= candidates - 1) {
    const auto p = static_cast<std::size_t>(std::countr_zero(candidates));
    const std::size_t offset = kPhraseAnchors[p].offset;
    // The phrase must begin at or after its start column and end inside the line.
    if (at < offset + static_cast<std::size_t>(kPhrases[p].startColumn - 1)) continue;
    const std::size_t begin = at - offset;
    if (begin + kFoldedPhrases[p].size > length) continue;
    if (matches(line + begin, kFoldedPhrases[p])) found |= 1u << p;
  }
  return found;
}

// Columns 1 to 8 (the time of day) are never looked at: what a line counts follows from the
// rest of it alone.
constexpr std::size_t kTimeColumns = 8;
// A line too short to hold a phrase from its start column on counts nothing.
constexpr std::size_t kShortestPhraseLine = [] {
  std::size_t shortest = ~std::size_t{0};
  for (const Phrase& phrase : kPhrases) {
    shortest = std::min(shortest, static_cast<std::size_t>(phrase.startColumn - 1) + phrase.text.size());
  }
  return shortest;
}();
static_assert(kShortestPhraseLine >= kTimeColumns + 8, "the line key below reads 8 bytes");

// The door writes the same lines over and over, so what the latest lines counted is kept,
// keyed by their text from column 9 on, and a line seen again costs one comparison.
struct RecentLine {
  std::string text;  // the line from column 9 on
  unsigned found = 0;
  std::int32_t n = 0;
};
constexpr std::size_t kRecentLines = 64;
using RecentLines = std::array<RecentLine, kRecentLines>;

RecentLine& recentLine(RecentLines& recent, std::string_view line) {
  const std::string_view text = line.substr(kTimeColumns);
  std::uint64_t head, tail;
  std::memcpy(&head, text.data(), 8);
  std::memcpy(&tail, text.data() + text.size() - 8, 8);
  const std::uint64_t hash =
      (head * 0x9E3779B97F4A7C15u) ^ (tail * 0xC2B2AE3D27D4EB4Fu) ^ text.size();
  return recent[(hash >> 32) % kRecentLines];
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
  startLogReader(reader, handle, kMaxLineLength, LogReadSize(),
                 {kAnchors[0], kAnchors[1], kAnchors[2], kAnchors[3]});
  RecentLines recent;
  do {
    std::string_view line;
    // Lines without an anchor hold none of the phrases: they are passed over at once.
    const LogLineStatus status = nextAnchoredLine(reader, line);
    if (status == LogLineStatus::End) break;
    if (status == LogLineStatus::Failed) {
      return CloseAfterFailure(handle, Failure{"Error reading [" + path + "]", reader.errorCode});
    }
    if (line.size() < kShortestPhraseLine) continue;
    RecentLine& known = recentLine(recent, line);
    if (known.text != line.substr(kTimeColumns)) {
      known.text.assign(line.substr(kTimeColumns));
      known.found = 0;
      for (std::size_t at = nextAnchorInLine(reader, line, 0); at < line.size();
           at = nextAnchorInLine(reader, line, at + 1)) {
        known.found |= phrasesAtAnchor(reinterpret_cast<const unsigned char*>(line.data()),
                                       line.size(), at);
      }
      known.n = (known.found & kCountingPhrases) != 0 ? lineCount(line) : 0;
    }
    applyPhrases(known.found, known.n, counts);
  } while (!logReaderAtEnd(reader));
  FileClose(handle);  // a failed close of a log only read is of no consequence
  return std::nullopt;
}
