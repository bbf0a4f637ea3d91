#include "accounting/log_reader.h"

#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <vector>

#include "tests/test_support.h"

using namespace testing_support;

namespace {

struct Lines {
  std::vector<std::string> lines;
  bool failed = false;
  std::int16_t code = 0;

  bool operator==(const Lines&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Lines& l) {
  out << l.lines.size() << " lines" << (l.failed ? ", failed with " + std::to_string(l.code) : "");
  return out;
}

// The lines as FileReadLine and FileAtEnd give them, in the scanner's loop.
Lines byFileReadLine(const std::string& path, std::int32_t start, std::int32_t maxLength) {
  Lines result;
  const FileHandle handle = FileOpenShared(path, kAccessRead, kShareDenyNone);
  FileSeek(handle, start);
  do {
    std::string line = FileReadLine(handle, maxLength);
    if (FileErrorFlag()) {
      if (FileErrorCode() == 62) break;
      result.failed = true;
      result.code = FileErrorCode();
      break;
    }
    result.lines.push_back(std::move(line));
  } while (!FileAtEnd(handle));
  FileClose(handle);
  return result;
}

Lines byLogReader(const std::string& path, std::int32_t start, std::int32_t maxLength,
                  std::size_t capacity) {
  Lines result;
  const FileHandle handle = FileOpenShared(path, kAccessRead, kShareDenyNone);
  FileSeek(handle, start);
  LogReader reader;
  startLogReader(reader, handle, maxLength, capacity);
  do {
    std::string_view line;
    const LogLineStatus status = nextLogLine(reader, line);
    if (status == LogLineStatus::End) break;
    if (status == LogLineStatus::Failed) {
      result.failed = true;
      result.code = reader.errorCode;
      break;
    }
    result.lines.emplace_back(line);
  } while (!logReaderAtEnd(reader));
  FileClose(handle);
  return result;
}

void expectSameLines(const std::string& label, const std::string& bytes) {
  ScopedTempDir dir;
  const std::string path = dir.file("ACTIVITY.001");
  WriteFile(path, bytes);
  for (const std::int32_t start : {0, 1, 2, 299}) {
    const Lines expected = byFileReadLine(path, start, 300);
    for (const std::size_t capacity : {600u, 601u, 613u, 1024u, 262144u}) {
      SCOPED_TRACE(label + ", from " + std::to_string(start) + ", buffer " + std::to_string(capacity));
      const Lines streamed = byLogReader(path, start, 300, capacity);
      ASSERT_EQ(streamed, expected);
      for (std::size_t i = 0; i < expected.lines.size(); ++i) {
        ASSERT_EQ(streamed.lines[i], expected.lines[i]) << "line " << i;
      }
    }
  }
}

// A line of n characters followed by a CR LF.
std::string line(std::size_t n, char c = 'x') { return std::string(n, c) + "\r\n"; }

}  // namespace

TEST(LogReaderTest, SameLinesAsFileReadLineOnTrickyInputs) {
  struct Case {
    const char* label;
    std::string bytes;
  };
  std::string crAtBoundaries;  // CRs landing on both sides of each buffer size tried
  for (std::size_t n = 280; n < 300; ++n) crAtBoundaries += line(n);
  const std::vector<Case> cases = {
      {"empty file", ""},
      {"one empty line", "\r\n"},
      {"two lines", "AB\r\nCD\r\n"},
      {"lone CR loses a byte", "AB\rCD\r\n"},
      {"CRs only", "\r\r\r\r\r"},
      {"LFs only", "\n\n\n"},
      {"CR LF LF", "A\r\n\nB"},
      {"last line without CR LF", "AB\r\nXYZ"},
      {"Ctrl-Z at the end", "AB\r\nXYZ\x1a"},
      {"Ctrl-Z lines", "\x1a\r\nA\x1a\r\n\x1a\x1a\r\n\x1a"},
      {"CR as the last byte", "AB\r"},
      {"299 characters", line(299) + "next\r\n"},
      {"300 characters", "ok\r\n" + line(300) + "next\r\n"},
      {"299 characters unterminated", "ok\r\n" + std::string(299, 'y')},
      {"300 characters unterminated", "ok\r\n" + std::string(300, 'y')},
      {"lines around buffer boundaries", crAtBoundaries},
      {"lone CRs around buffer boundaries", [] {
         std::string s;
         for (int i = 0; i < 40; ++i) s += std::string(290 + i % 9, 'z') + "\r";
         return s;
       }()},
      {"NUL bytes", std::string("A\0B\r\n\0\r\n", 7)},
  };
  for (const Case& c : cases) expectSameLines(c.label, c.bytes);
}

TEST(LogReaderTest, SameLinesAsFileReadLineOnRandomInputs) {
  std::mt19937 random(20261223);
  const char alphabet[] = {'a', 'B', ' ', '\r', '\n', '\x1a', '\0', '7'};
  for (int round = 0; round < 40; ++round) {
    std::string bytes;
    const int lines = 1 + static_cast<int>(random() % 60);
    for (int i = 0; i < lines; ++i) {
      // Mostly ordinary lines, some near and over the 300-byte limit.
      const std::size_t length = random() % 8 == 0 ? 290 + random() % 15 : random() % 80;
      for (std::size_t k = 0; k < length; ++k) {
        bytes += random() % 10 == 0 ? alphabet[random() % sizeof alphabet] : char('a' + random() % 26);
      }
      const int ending = static_cast<int>(random() % 10);
      bytes += ending < 7 ? "\r\n" : ending == 7 ? "\r" : ending == 8 ? "\n" : "";
    }
    expectSameLines("random round " + std::to_string(round), bytes);
  }
}

namespace {

bool anchorAt(const unsigned char* at) {
  for (const LogAnchor& anchor : kLogAnchors) {
    if ((at[0] | 0x20) == (anchor.first | 0x20) && (at[anchor.distance] | 0x20) == (anchor.second | 0x20)) {
      return true;
    }
  }
  return false;
}

// The lines as the scanner takes them: clean regions, split here at their LFs and then by
// FileReadLine's rules, and between them the lines the regions leave, one by one. Each
// region's anchor places are checked against a plain search of its bytes, each place's line
// start and LF against the split, and each line's CR test against the split too.
Lines byRegions(const std::string& path, std::int32_t start, std::int32_t maxLength,
                std::size_t capacity, LogSearch search) {
  Lines result;
  const FileHandle handle = FileOpenShared(path, kAccessRead, kShareDenyNone);
  FileSeek(handle, start);
  LogReader reader;
  startLogReader(reader, handle, maxLength, capacity, search);
  for (bool ended = false; !ended;) {
    LogRegion region;
    if (!takeCleanRegion(reader, region)) {
      result.failed = true;
      result.code = reader.errorCode;
      break;
    }
    const unsigned char* data = logBytes(reader);
    const std::vector<std::size_t> places(reader.anchorPlaces.begin(),
                                          reader.anchorPlaces.begin() + static_cast<std::ptrdiff_t>(reader.anchorPlaceCount));
    std::vector<std::size_t> expectedPlaces;
    bool loneReturn = false;
    std::vector<std::size_t> lineStartOf(region.end, 0), lineFeedOf(region.end, 0);
    for (std::size_t lineStart = region.begin; lineStart < region.end;) {
      std::size_t lineFeed = lineStart;
      while (data[lineFeed] != '\n') ++lineFeed;
      // The LF-ended line, as FileReadLine reads it: lone CRs split it.
      bool split = false;
      for (std::size_t start = lineStart; start <= lineFeed;) {
        std::size_t end = start;
        while (data[end] != '\r' && data[end] != '\n') ++end;
        std::size_t length = end - start;
        if (length > 0 && data[end - 1] == '\x1a') --length;
        EXPECT_LT(end - start, static_cast<std::size_t>(maxLength)) << "a long line in a region";
        result.lines.emplace_back(reinterpret_cast<const char*>(data + start), length);
        split = split || (data[end] == '\r' && end + 1 != lineFeed);
        loneReturn = loneReturn || (data[end] == '\r' && data[end + 1] != '\n');
        start = end + (data[end] == '\r' ? 2 : 1);
      }
      for (std::size_t at = lineStart; at <= lineFeed; ++at) {
        lineStartOf[at] = lineStart;
        lineFeedOf[at] = lineFeed;
        if (anchorAt(data + at)) expectedPlaces.push_back(at);
      }
      EXPECT_EQ(regionLineHoldsReturn(reader, lineStart, lineFeed), split) << "line at " << lineStart;
      lineStart = lineFeed + 1;
    }
    EXPECT_EQ(places, expectedPlaces);
    // The flag may be set where no lone CR is (a search block reaches past the region), but
    // never missing where one is.
    if (loneReturn) {
      EXPECT_TRUE(reader.loneReturns) << "a lone CR in the region at " << region.begin;
    }
    for (const std::size_t at : places) {
      EXPECT_EQ(regionLineStart(reader, at), lineStartOf[at]);
      EXPECT_EQ(regionLineFeed(reader, at), lineFeedOf[at]);
    }

    while (!ended && reader.begin < reader.exactUntil) {
      std::string_view line;
      const LogLineStatus status = nextLogLine(reader, line);
      if (status == LogLineStatus::Failed) {
        result.failed = true;
        result.code = reader.errorCode;
        return result;
      }
      if (status == LogLineStatus::Line) result.lines.emplace_back(line);
      ended = status == LogLineStatus::End || logReaderAtEnd(reader);
    }
    ended = ended || logReaderAtEnd(reader);
  }
  FileClose(handle);
  return result;
}

// Both block searches: the fastest the processor offers (in an SSE2 build on a processor with
// AVX2, the AVX2 one) and the build's own.
constexpr LogSearch kSearches[] = {LogSearch::Fastest, LogSearch::BuildLevel};
std::string searchName(LogSearch search) {
  return search == LogSearch::Fastest ? "fastest search" : "the build's own search";
}

// FileReadLine's loop gives an empty line for an empty stretch, which the regions leave out.
Lines withoutFinalEmptyLine(Lines lines) {
  if (lines.lines.size() == 1 && lines.lines[0].empty() && !lines.failed) lines.lines.clear();
  return lines;
}

}  // namespace

TEST(LogReaderTest, CleanRegionsAndTheLinesBetweenThemAreTheFileReadLineLines) {
  std::mt19937 random(7);
  // Pieces that make lone CRs, CRs and LFs at buffer ends, lines reaching the limit (with
  // and without anchors, and anchors crossing byte 300) and anchors cut by line ends.
  const std::vector<std::string> pieces = {
      "packet", "PACK", "messages", "MeSsAgEs", "ge l", "g\r\nl", "p\r\nk", "\r", "\n", "\r\n",
      "\x1a", "ordinary words", " ", std::string(290, 'o'), std::string(297, 'o') + "Pack",
      std::string(298, 'o') + "\r\n", std::string(299, 'o'), std::string(64, 'q') + "\r"};
  for (int round = 0; round < 80; ++round) {
    std::string bytes;
    const int count = 1 + static_cast<int>(random() % (round < 40 ? 400 : 4000));
    for (int i = 0; i < count; ++i) {
      const std::size_t piece = random() % (round % 4 == 0 ? pieces.size() : 13);
      bytes += pieces[piece];
      if (random() % 3 == 0) bytes += "\r\n";
    }
    ScopedTempDir dir;
    const std::string path = dir.file("ACTIVITY.001");
    WriteFile(path, bytes);
    for (const std::int32_t start : {0, 1, 5}) {
      const Lines expected = withoutFinalEmptyLine(byFileReadLine(path, start, 300));
      for (const std::size_t capacity : {600u, 601u, 1000u, 4096u, 262144u}) {
        for (const LogSearch search : kSearches) {
          SCOPED_TRACE("round " + std::to_string(round) + ", from " + std::to_string(start) +
                       ", buffer " + std::to_string(capacity) + ", " + searchName(search));
          ASSERT_EQ(withoutFinalEmptyLine(byRegions(path, start, 300, capacity, search)), expected);
        }
      }
    }
  }
}

TEST(LogReaderTest, CleanRegionsOnTrickyInputs) {
  struct Case {
    const char* label;
    std::string bytes;
  };
  std::string crAtEnds;  // CR LF split by each buffer size tried, and a lone CR there
  for (std::size_t n = 0; n < 600; ++n) crAtEnds += std::string(n % 70, 'x') + (n % 50 == 0 ? "\rx" : "\r\n");
  const std::vector<Case> cases = {
      {"empty file", ""},
      {"CR as the file's last byte", "Vardel\r\nVardel\r"},
      {"a lone CR", "ab\rcd\r\nef\r\n"},
      {"a lone CR ending a block", "x\r\n" + std::string(60, 'a') + "\rPack\r\n" + std::string(61, 'b') + "\rg\r\n"},
      {"a CR LF across blocks", "x\r\n" + std::string(60, 'a') + "\r\nPack\r\n"},
      {"LF line ends", "a\nb\n\nc"},
      {"a line of 299 then 300", "x\r\n" + std::string(299, 'a') + "\r\n" + std::string(300, 'b') + "\r\n"},
      {"a long line with an anchor at its end", std::string(296, 'a') + "messages in\r\n"},
      {"a long last line", "x\r\n" + std::string(400, 'a')},
      {"a long line of lone CRs", "x\r\n" + std::string(400, '\r')},
      {"CRs at buffer ends", crAtEnds},
  };
  for (const Case& c : cases) {
    ScopedTempDir dir;
    const std::string path = dir.file("ACTIVITY.001");
    WriteFile(path, c.bytes);
    const Lines expected = withoutFinalEmptyLine(byFileReadLine(path, 0, 300));
    for (const std::size_t capacity : {600u, 640u, 700u, 262144u}) {
      for (const LogSearch search : kSearches) {
        SCOPED_TRACE(std::string(c.label) + ", buffer " + std::to_string(capacity) + ", " + searchName(search));
        EXPECT_EQ(withoutFinalEmptyLine(byRegions(path, 0, 300, capacity, search)), expected);
      }
    }
  }
}

TEST(LogReaderTest, AOneByteLimitReadsALoneCtrlZAsAnEmptyLine) {
  // FileReadLine drops a final Ctrl-Z before it tests for an over-long line, so a window of
  // one Ctrl-Z is an empty line, not a failure.
  ScopedTempDir dir;
  const std::string path = dir.file("ACTIVITY.001");
  WriteFile(path, "\x1a\x1a\r\nA");
  const Lines expected{{"", "", ""}, true, 83};
  ASSERT_EQ(byFileReadLine(path, 0, 1), expected);
  for (const std::size_t capacity : {2u, 3u, 64u}) {
    SCOPED_TRACE("buffer " + std::to_string(capacity));
    EXPECT_EQ(byLogReader(path, 0, 1, capacity), expected);
  }
}
