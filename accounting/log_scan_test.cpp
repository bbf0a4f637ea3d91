#include "accounting/log_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/log_lines.h"
#include "tests/test_support.h"

using namespace testing_support;

namespace {

bool anchorAt(const unsigned char* at) {
  for (const LogAnchor& anchor : kLogAnchors) {
    if ((at[0] | 0x20) == (anchor.first | 0x20) &&
        (at[anchor.distance] | 0x20) == (anchor.second | 0x20)) {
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
                std::size_t capacity, ScanLevel level) {
  Lines result;
  const FileHandle handle = FileOpenShared(path, kAccessRead, kShareDenyNone);
  FileSeek(handle, start);
  LogReader reader;
  startLogReader(reader, handle, maxLength, capacity);
  LogRegions regions;
  for (bool ended = false; !ended;) {
    LogRegion region;
    if (!takeCleanRegion(reader, regions, region, level)) {
      result.failed = true;
      result.code = reader.errorCode;
      break;
    }
    const unsigned char* data = logBytes(reader);
    const std::vector<std::size_t> places(
        regions.anchorPlaces.begin(),
        regions.anchorPlaces.begin() + static_cast<std::ptrdiff_t>(regions.anchorPlaceCount));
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
      EXPECT_EQ(regionLineHoldsReturn(reader, lineStart, lineFeed, level), split)
          << "line at " << lineStart;
      lineStart = lineFeed + 1;
    }
    EXPECT_EQ(places, expectedPlaces);
    // The flag may be set where no lone CR is (a search block reaches past the region), but
    // never missing where one is.
    if (loneReturn) {
      EXPECT_TRUE(regions.loneReturns) << "a lone CR in the region at " << region.begin;
    }
    for (const std::size_t at : places) {
      EXPECT_EQ(regionLineStart(regions, at), lineStartOf[at]);
      EXPECT_EQ(regionLineFeed(regions, at), lineFeedOf[at]);
    }

    while (!ended && reader.begin < reader.keptOffset) {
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

// The levels that search by regions, as this processor runs them (in an SSE2 build on a
// processor with AVX2, the build's own and AVX2).
std::vector<ScanLevel> regionLevels() {
  std::vector<ScanLevel> levels = runnableScanLevels();
  levels.erase(levels.begin());  // Lines
  return levels;
}

// FileReadLine's loop gives an empty line for an empty stretch, which the regions leave out.
Lines withoutFinalEmptyLine(Lines lines) {
  if (lines.lines.size() == 1 && lines.lines[0].empty() && !lines.failed) lines.lines.clear();
  return lines;
}

}  // namespace

TEST(LogScanTest, CleanRegionsAndTheLinesBetweenThemAreTheFileReadLineLines) {
  std::mt19937 random(7);
  // Pieces that make lone CRs, CRs and LFs at buffer ends, lines reaching the limit (with
  // and without anchors, and anchors crossing byte 300) and anchors cut by line ends.
  const std::vector<std::string> pieces = {"packet",
                                           "PACK",
                                           "messages",
                                           "MeSsAgEs",
                                           "ge l",
                                           "g\r\nl",
                                           "p\r\nk",
                                           "\r",
                                           "\n",
                                           "\r\n",
                                           "\x1a",
                                           "ordinary words",
                                           " ",
                                           std::string(290, 'o'),
                                           std::string(297, 'o') + "Pack",
                                           std::string(298, 'o') + "\r\n",
                                           std::string(299, 'o'),
                                           std::string(64, 'q') + "\r"};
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
        for (const ScanLevel level : regionLevels()) {
          SCOPED_TRACE("round " + std::to_string(round) + ", from " + std::to_string(start) +
                       ", buffer " + std::to_string(capacity) + ", " + scanLevelName(level));
          ASSERT_EQ(withoutFinalEmptyLine(byRegions(path, start, 300, capacity, level)), expected);
        }
      }
    }
  }
}

TEST(LogScanTest, CleanRegionsOnTrickyInputs) {
  struct Case {
    const char* label;
    std::string bytes;
  };
  std::string crAtEnds;  // CR LF split by each buffer size tried, and a lone CR there
  for (std::size_t n = 0; n < 600; ++n)
    crAtEnds += std::string(n % 70, 'x') + (n % 50 == 0 ? "\rx" : "\r\n");
  const std::vector<Case> cases = {
      {"empty file", ""},
      {"CR as the file's last byte", "Vardel\r\nVardel\r"},
      {"a lone CR", "ab\rcd\r\nef\r\n"},
      {"a lone CR ending a block",
       "x\r\n" + std::string(60, 'a') + "\rPack\r\n" + std::string(61, 'b') + "\rg\r\n"},
      {"a CR LF across blocks", "x\r\n" + std::string(60, 'a') + "\r\nPack\r\n"},
      {"LF line ends", "a\nb\n\nc"},
      {"a line of 299 then 300",
       "x\r\n" + std::string(299, 'a') + "\r\n" + std::string(300, 'b') + "\r\n"},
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
      for (const ScanLevel level : regionLevels()) {
        SCOPED_TRACE(std::string(c.label) + ", buffer " + std::to_string(capacity) + ", " +
                     scanLevelName(level));
        EXPECT_EQ(withoutFinalEmptyLine(byRegions(path, 0, 300, capacity, level)), expected);
      }
    }
  }
}
