/*
 * Checks the buffered log reader against byFileReadLine, which serves as the reference for nearly
 * every expected result. Each input is written to a temporary file, read once per start offset by
 * the reference, then streamed again through LogReader at several buffer sizes, and the two Lines
 * values must be equal. Inputs are hand-picked edge cases and seeded random bytes; a last test
 * also pins the reference itself to a written-out result.
 */
#include "accounting/log_reader.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/log_lines.h"
#include "tests/test_support.h"

using namespace testing_support;

namespace {

Lines byLogReader(const std::string& path, std::int32_t start, std::int32_t maxLength,
                  std::size_t capacity) {
  Lines result;
  const FileHandle handle = FileOpenShared(path, kAccessRead, kShareDenyNone);
  // The reader is given no start offset, so the handle must be positioned before startLogReader.
  FileSeek(handle, start);
  LogReader reader;
  startLogReader(reader, handle, maxLength, capacity);
  // The end test comes after the read, so even an empty file is read once; lines gathered before a
  // failure stay in the result.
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
    // The smallest buffer is twice the 300-byte limit and forces refills on longer inputs; the
    // largest holds any input here whole.
    for (const std::size_t capacity : {600u, 601u, 613u, 1024u, 262144u}) {
      SCOPED_TRACE(label + ", from " + std::to_string(start) + ", buffer " +
                   std::to_string(capacity));
      const Lines streamed = byLogReader(path, start, 300, capacity);
      // A failed ASSERT returns from this helper only, so the caller's remaining inputs still run.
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
  // Line lengths grow by one, so the CRs drift against the buffer ends: they fall at offsets 280,
  // 563, 847 and so on.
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
      {"lone CRs around buffer boundaries",
       [] {
         std::string s;
         // Runs of 290 to 298 characters stay under the limit, and no CR here has an LF after it.
         for (int i = 0; i < 40; ++i) s += std::string(290 + i % 9, 'z') + "\r";
         return s;
       }()},
      {"NUL bytes", std::string("A\0B\r\n\0\r\n", 7)},
  };
  for (const Case& c : cases) expectSameLines(c.label, c.bytes);
}

TEST(LogReaderTest, SameLinesAsFileReadLineOnRandomInputs) {
  // A fixed seed, with plain remainders instead of library distributions, makes a failing round
  // repeatable.
  std::mt19937 random(20261223);
  const char alphabet[] = {'a', 'B', ' ', '\r', '\n', '\x1a', '\0', '7'};
  for (int round = 0; round < 40; ++round) {
    std::string bytes;
    const int lines = 1 + static_cast<int>(random() % 60);
    for (int i = 0; i < lines; ++i) {
      // Mostly ordinary lines, some near and over the 300-byte limit.
      const std::size_t length = random() % 8 == 0 ? 290 + random() % 15 : random() % 80;
      for (std::size_t k = 0; k < length; ++k) {
        bytes +=
            random() % 10 == 0 ? alphabet[random() % sizeof alphabet] : char('a' + random() % 26);
      }
      const int ending = static_cast<int>(random() % 10);
      // Ending 9 adds nothing, so the piece joins the next one: 295 bytes followed by 40 can pass
      // the limit together.
      bytes += ending < 7 ? "\r\n" : ending == 7 ? "\r" : ending == 8 ? "\n" : "";
    }
    expectSameLines("random round " + std::to_string(round), bytes);
  }
}

TEST(LogReaderTest, AOneByteLimitReadsALoneCtrlZAsAnEmptyLine) {
  // FileReadLine drops a final Ctrl-Z before it tests for an over-long line, so a window of
  // one Ctrl-Z is an empty line, not a failure.
  ScopedTempDir dir;
  const std::string path = dir.file("ACTIVITY.001");
  WriteFile(path, "\x1a\x1a\r\nA");
  // Each Ctrl-Z gives an empty line, the CR LF gives the third, and A fills the one-byte limit
  // without a line end, which fails.
  const Lines expected{{"", "", ""}, true, 83};
  ASSERT_EQ(byFileReadLine(path, 0, 1), expected);
  for (const std::size_t capacity : {2u, 3u, 64u}) {
    SCOPED_TRACE("buffer " + std::to_string(capacity));
    EXPECT_EQ(byLogReader(path, 0, 1, capacity), expected);
  }
}
