/*
 * Writes display files into a scratch directory and checks both the bytes on disk and the failure
 * returned. A StageResult holding a value is a failure, so ASSERT_FALSE marks success and
 * ASSERT_TRUE must come before message and code are read.
 */
#include "display/display_file.h"

#include <gtest/gtest.h>

#include "tests/test_support.h"

using namespace testing_support;

TEST(DisplayFileTest, LinesEndInCrLfAndReplaceTheOldFile) {
  ScopedTempDir dir;
  const std::string path = dir.file("VARDEL.BBS");
  // The old content is 100 bytes and the new only 14, so leftover old bytes would show in the
  // comparison.
  WriteFile(path, CrLf(std::vector<std::string>(10, "old line")));
  ASSERT_FALSE(writeDisplayFile(path, JoinLines({"one", "", "three"})));
  EXPECT_EQ(ReadFile(path), "one\r\n\r\nthree\r\n");
  // With no lines the write loop never runs; the empty file comes from the create step alone.
  ASSERT_FALSE(writeDisplayFile(path, DisplayLines{}));
  EXPECT_TRUE(PathExists(path));
  EXPECT_EQ(ReadFile(path), "");
}

TEST(DisplayFileTest, FailuresNameTheOutputPath) {
  ScopedTempDir dir;
  struct Case {
    const char* label;
    std::string path;
    std::string message;
    std::int16_t code;
  };
  const std::string readOnly = dir.file("RO.BBS");
  WriteFile(readOnly, "keep\r\n");
  MakeReadOnly(readOnly);
  const std::vector<Case> cases = {
      {"empty path", "", "Error Creating []", 64},
      {"missing directory", dir.file("no/X.BBS"), "Error Creating [" + dir.file("no/X.BBS") + "]",
       76},
      {"read-only file", readOnly, "Error Creating [" + readOnly + "]", 87},
      {"a device, which is no file", "/dev/full", "Error Creating [/dev/full]", 75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const StageResult result = writeDisplayFile(c.path, JoinLines({"a line"}));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->message, c.message);
    EXPECT_EQ(result->code, c.code);
  }
  EXPECT_EQ(ReadFile(readOnly), "keep\r\n");

  const std::string full = dir.file("FULL.BBS");
  // Both lines make one block of 8 + 15 = 23 bytes, so a single write crosses the 10-byte limit
  // after create and open have succeeded.
  const ScopedFileSizeLimit limit(10);
  const StageResult result = writeDisplayFile(full, JoinLines({"a line", "a second line"}));
  ASSERT_TRUE(result);
  EXPECT_EQ(result->message, "Error writing [" + full + "]");
  EXPECT_EQ(result->code, 61);
}
