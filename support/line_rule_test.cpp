#include "support/line_rule.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/file.h"
#include "tests/test_support.h"

using namespace testing_support;

namespace {

TEST(LineRuleTest, BreaksALineAsTheFileLayerReadsIt) {
  struct Case {
    const char* bytes;
    bool lineFeedEndsLine;
    std::size_t end, length, next;
    bool ended;
  };
  const std::vector<Case> cases = {
      {"AB\r\nCD", true, 2, 2, 4, true},
      {"AB\r\nCD", false, 2, 2, 4, true},
      {"AB\rCD", true, 2, 2, 4, true},       // a lone CR: the byte after it is skipped
      {"AB\r", true, 2, 2, 4, true},         // ... even past the bytes' end
      {"AB\nCD\r\n", true, 2, 2, 3, true},   // LF alone, where it ends lines
      {"AB\nCD\r\n", false, 5, 5, 7, true},  // ... and where it is data
      {"XYZ", true, 3, 3, 3, false},         // no line end
      {"XY\x1a\r\n", true, 3, 2, 5, true},   // a final Ctrl-Z is not part of the line
      {"XY\x1a", true, 3, 2, 3, false},
      {"X\x1aY\r\n", true, 3, 3, 5, true},  // only a final one
      {"\x1a", true, 1, 0, 1, false},
      {"\r\n", true, 0, 0, 2, true},
      {"\n\n", true, 0, 0, 1, true},
      {"", true, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)) +
                 (c.lineFeedEndsLine ? ", LF ends" : ", LF is data"));
    const LineBreak line = BreakLine(c.bytes, c.lineFeedEndsLine);
    EXPECT_EQ(line.end, c.end);
    EXPECT_EQ(line.length, c.length);
    EXPECT_EQ(line.next, c.next);
    EXPECT_EQ(line.ended, c.ended);
  }
}

TEST(LineRuleTest, FileReadLineReadsTheLinesOfTheRule) {
  std::mt19937 random(18);
  const char alphabet[] = {'a', 'b', ' ', '\r', '\n', '\x1a'};
  for (int round = 0; round < 200; ++round) {
    std::string bytes;
    const std::size_t size = random() % 60;
    for (std::size_t i = 0; i < size; ++i) bytes += alphabet[random() % sizeof alphabet];
    ScopedTempDir dir;
    const std::string path = dir.file("LINES.TXT");
    WriteFile(path, bytes);
    const FileHandle handle = FileOpenShared(path, kAccessRead, kShareDenyNone);
    SCOPED_TRACE(testing::PrintToString(bytes));
    for (std::size_t at = 0; at < bytes.size();) {
      const LineBreak line = BreakLine(std::string_view(bytes).substr(at), FileLineFeedEndsLine());
      EXPECT_EQ(FileReadLine(handle, 100), bytes.substr(at, line.length));
      EXPECT_FALSE(FileErrorFlag());
      at += line.next;
    }
    (void)FileReadLine(handle, 100);
    EXPECT_EQ(FileErrorCode(), 62);
    FileClose(handle);
  }
}

}  // namespace
