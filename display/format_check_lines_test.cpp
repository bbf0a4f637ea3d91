// The format checker splits a template by the line rule of support/line_rule.h (LF ending lines,
// as on POSIX, where the checker runs), only taking long lines whole.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "display/display_lines.h"
#include "display/format_check.h"
#include "support/line_rule.h"

namespace {

TEST(FormatCheckLinesTest, TemplateLinesAreThoseOfTheLineRule) {
  std::mt19937 random(1018);
  const char alphabet[] = {'a', 'b', ' ', '@', '\r', '\n', '\x1a'};
  for (int round = 0; round < 300; ++round) {
    std::string bytes;
    const std::size_t size = random() % 80 + (round % 10 == 0 ? 1100 : 0);
    for (std::size_t i = 0; i < size; ++i) {
      bytes += random() % 4 == 0 ? alphabet[random() % sizeof alphabet] : 'x';
    }
    std::vector<std::string> expected;
    for (std::size_t at = 0; at < bytes.size();) {
      const LineBreak line = BreakLine(std::string_view(bytes).substr(at), true);
      expected.push_back(bytes.substr(at, line.length));
      at += line.next;
    }
    EXPECT_EQ(SplitLines(checkFormatBytes(bytes, 0).lines), expected)
        << testing::PrintToString(bytes);
  }
}

}  // namespace
