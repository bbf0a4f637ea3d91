#include "accounting/activity_log.h"

#include <array>
#include <string>

#include "accounting/log_reader.h"
#include "support/file.h"
#include "support/text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr std::int32_t kMaxLineLength = 300;
constexpr std::int32_t kSecondsPerDay = 86400;

enum class Effect { PacketDownloaded, LocalPacketCreated, PacketUploaded, PersonalMessages,
                    MessagesIn, MessageLeft };

struct Phrase {
  std::string_view text;
  std::int32_t startColumn;  // the first column at which a match may begin
  Effect effect;
};

// The door's phrases, tested in this order on every line.
constexpr std::array<Phrase, 7> kPhrases = {{
    {"Vardel mail packet download successful", 9, Effect::PacketDownloaded},
    {"Local Vardel mail packet created", 9, Effect::LocalPacketCreated},
    {"Vardel mail packet upload successful", 9, Effect::PacketUploaded},
    {"Local Vardel packet uploaded", 9, Effect::PacketUploaded},
    {"personal messages", 11, Effect::PersonalMessages},
    {"messages in", 11, Effect::MessagesIn},
    {"line message left in", 11, Effect::MessageLeft},
}};

// Every phrase holds one of two four-letter anchors, "rdel" (of Vardel) or "ssag" (of
// message), at a fixed offset. Searching the bytes for the anchors alone, many at a time,
// leaves only the lines that hold one to be looked at closely.
constexpr std::string_view kAnchors[2] = {"rdel", "ssag"};

unsigned char foldCase(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c;
}

bool sameIgnoringCase(const unsigned char* text, std::string_view pattern) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (foldCase(text[i]) != foldCase(static_cast<unsigned char>(pattern[i]))) return false;
  }
  return true;
}

int anchorAt(const unsigned char* at) {
  for (int kind = 0; kind < 2; ++kind) {
    if (sameIgnoringCase(at, kAnchors[kind])) return kind;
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
    for (int kind = 0; kind < 2; ++kind) {
      const std::size_t at = kPhrases[p].text.find(kAnchors[kind]);
      if (at != std::string_view::npos) result[p] = {kind, at};
    }
  }
  return result;
}
constexpr std::array<PhraseAnchor, 7> kPhraseAnchors = anchorsOfPhrases();

// Offset of the first anchor (folded to small letters) in data[from, to), or to. A hit that
// runs past to may be a false one; callers check. May read up to 19 bytes past to.
std::size_t findAnchor(const unsigned char* data, std::size_t from, std::size_t to) {
#if defined(__SSE2__)
  const __m128i smallLetter = _mm_set1_epi8(0x20);
  auto same = [](__m128i bytes, char c) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)); };
  for (std::size_t i = from; i < to; i += 16) {
    auto load = [&](std::size_t k) {
      return _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + k)),
                          smallLetter);
    };
    const __m128i b0 = load(0), b1 = load(1), b2 = load(2), b3 = load(3);
    const __m128i rdel = _mm_and_si128(_mm_and_si128(same(b0, 'r'), same(b1, 'd')),
                                       _mm_and_si128(same(b2, 'e'), same(b3, 'l')));
    const __m128i ssag = _mm_and_si128(_mm_and_si128(same(b0, 's'), same(b1, 's')),
                                       _mm_and_si128(same(b2, 'a'), same(b3, 'g')));
    const int mask = _mm_movemask_epi8(_mm_or_si128(rdel, ssag));
    if (mask != 0) return std::min(to, i + static_cast<std::size_t>(__builtin_ctz(mask)));
  }
  return to;
#else
  for (std::size_t i = from; i < to; ++i) {
    if (anchorAt(data + i) >= 0) return i;
  }
  return to;
#endif
}

// The count in columns 9 to 11, widened from its low 16 bits with the sign kept.
std::int32_t lineCount(std::string_view line) {
  return static_cast<std::int16_t>(TextNumber(MidText(line, 9, 3)));
}

void applyPhrases(unsigned found, std::string_view line, ActivityCounts& counts) {
  const std::int32_t n = (found >> 4) != 0 ? lineCount(line) : 0;
  for (std::size_t p = 0; p < kPhrases.size(); ++p) {
    if ((found & (1u << p)) == 0) continue;
    switch (kPhrases[p].effect) {
      case Effect::PacketDownloaded: counts.packetsDownloaded = WrapAdd(counts.packetsDownloaded, 1); break;
      case Effect::LocalPacketCreated: counts.localPacketsCreated = WrapAdd(counts.localPacketsCreated, 1); break;
      case Effect::PacketUploaded: counts.packetsUploaded = WrapAdd(counts.packetsUploaded, 1); break;
      case Effect::PersonalMessages: counts.personalMessages = WrapAdd(counts.personalMessages, n); break;
      case Effect::MessagesIn: counts.messagesDownloaded = WrapAdd(counts.messagesDownloaded, n); break;
      case Effect::MessageLeft:
        counts.messagesUploaded = WrapAdd(counts.messagesUploaded, 1);
        counts.messageLinesUploaded = WrapAdd(counts.messageLinesUploaded, n);
        break;
    }
  }
}

// The phrases that an anchor at offset `at` of the line completes (a bit per phrase).
unsigned phrasesAtAnchor(const unsigned char* line, std::size_t length, std::size_t at) {
  const int kind = anchorAt(line + at);
  unsigned found = 0;
  for (std::size_t p = 0; p < kPhrases.size(); ++p) {
    if (kPhraseAnchors[p].kind != kind || at < kPhraseAnchors[p].offset) continue;
    const std::size_t begin = at - kPhraseAnchors[p].offset;
    const std::string_view text = kPhrases[p].text;
    if (begin + 1 < static_cast<std::size_t>(kPhrases[p].startColumn)) continue;
    if (begin + text.size() > length) continue;
    if (sameIgnoringCase(line + begin, text)) found |= 1u << p;
  }
  return found;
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
  applyPhrases(found, line, counts);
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
  startLogReader(reader, handle, kMaxLineLength);
  // The next anchor at or after the current line, as an offset in the reader's buffer; it is
  // found again whenever a refill has moved the data.
  std::size_t nextAnchor = 0;
  std::uint32_t anchorRefills = ~0u;
  do {
    std::string_view line;
    const LogLineStatus status = nextLogLine(reader, line);
    if (status == LogLineStatus::End) break;
    if (status == LogLineStatus::Failed) {
      return CloseAfterFailure(handle, Failure{"Error reading [" + path + "]", reader.errorCode});
    }
    const auto* data = reader.buffer.data();
    const auto* bytes = reinterpret_cast<const unsigned char*>(line.data());
    const auto lineStart = static_cast<std::size_t>(bytes - data);
    const std::size_t lineEnd = lineStart + line.size();
    if (anchorRefills != reader.refills || nextAnchor < lineStart) {
      nextAnchor = findAnchor(data, lineStart, reader.filled);
      anchorRefills = reader.refills;
    }
    if (nextAnchor + 3 < lineEnd) {
      unsigned found = 0;
      std::size_t at = nextAnchor;
      for (; at + 3 < lineEnd; at = findAnchor(data, at + 1, reader.filled)) {
        found |= phrasesAtAnchor(bytes, line.size(), at - lineStart);
      }
      applyPhrases(found, line, counts);
      nextAnchor = at;
    }
  } while (!logReaderAtEnd(reader));
  FileClose(handle);  // a failed close of a log only read is of no consequence
  return std::nullopt;
}
