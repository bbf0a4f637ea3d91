#include "accounting/marker.h"

#include <gtest/gtest.h>

#include "support/platform.h"
#include "tests/test_support.h"

using namespace testing_support;

namespace {

const char kRefusal[] = "You must first run VS88 /MARK or VS286/MARK or VS386 /MARK";

}  // namespace

TEST(MarkerTest, RecordsLogSizeAndTimeLittleEndian) {
  ScopedTempDir dir;
  WriteFile(dir.file("ACTIVITY.001"), std::string(51234, 'x'));
  ScopedFixedClock clock({1992, 3, 15, 13, 45, 10});
  const std::string programDir = dir.path() + "/";
  ASSERT_FALSE(writeMarker(programDir, programDir, "001"));
  EXPECT_EQ(ReadFile(dir.file("VSMARKER.001")),
            std::string("\x22\xC8\x00\x00\x66\xC1\x00\x00", 8));
}

TEST(MarkerTest, NoLogRecordsMinusOneAndALaterMarkReplaces) {
  ScopedTempDir dir;
  const std::string programDir = dir.path() + "/";
  {
    ScopedFixedClock clock({1992, 3, 15, 0, 0, 1});
    ASSERT_FALSE(writeMarker(programDir, programDir + "nolog/", "002"));
  }
  EXPECT_EQ(ReadFile(dir.file("VSMARKER.002")), std::string("\xFF\xFF\xFF\xFF\x01\x00\x00\x00", 8));
  WriteFile(dir.file("ACTIVITY.002"), "abc");
  {
    ScopedFixedClock clock({1992, 3, 15, 0, 0, 2});
    ASSERT_FALSE(writeMarker(programDir, programDir, "002"));
  }
  MarkerRecord marker;
  ASSERT_FALSE(takeMarker(programDir, "002", marker));
  EXPECT_EQ(marker.markedLogSize, 3);
  EXPECT_EQ(marker.markedSeconds, 2);
  EXPECT_FALSE(PathExists(dir.file("VSMARKER.002")));
}

TEST(MarkerTest, TakenOnceThenRefused) {
  ScopedTempDir dir;
  const std::string programDir = dir.path() + "/";
  ASSERT_FALSE(writeMarker(programDir, programDir, "003"));
  MarkerRecord marker;
  ASSERT_FALSE(takeMarker(programDir, "003", marker));
  const StageResult second = takeMarker(programDir, "003", marker);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->message, kRefusal);
  EXPECT_EQ(second->code, -1);
}

TEST(MarkerTest, ShortMarkersFailAndStayLongerOnesAreUsed) {
  struct Case {
    const char* label;
    std::string bytes;
    bool fails;
  };
  const std::vector<Case> cases = {
      {"empty", "", true},
      {"7 bytes", std::string("\x01\x00\x00\x00\x02\x00\x00", 7), true},
      {"12 bytes", std::string("\x05\x00\x00\x00\x3C\x00\x00\x00" "junk", 12), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScopedTempDir dir;
    const std::string programDir = dir.path() + "/";
    WriteFile(dir.file("VSMARKER.004"), c.bytes);
    MarkerRecord marker;
    const StageResult result = takeMarker(programDir, "004", marker);
    if (c.fails) {
      ASSERT_TRUE(result);
      EXPECT_EQ(result->message, "Error reading [" + programDir + "VSMARKER.004]");
      EXPECT_EQ(result->code, 62);
      EXPECT_EQ(ReadFile(dir.file("VSMARKER.004")), c.bytes);
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(marker.markedLogSize, 5);
      EXPECT_EQ(marker.markedSeconds, 60);
      EXPECT_FALSE(PathExists(dir.file("VSMARKER.004")));
    }
  }
}

TEST(MarkerTest, ReadOnlyMarkerCannotBeOpenedAndStays) {
  ScopedTempDir dir;
  const std::string programDir = dir.path() + "/";
  ASSERT_FALSE(writeMarker(programDir, programDir, "005"));
  MakeReadOnly(dir.file("VSMARKER.005"));
  MarkerRecord marker;
  const StageResult take = takeMarker(programDir, "005", marker);
  ASSERT_TRUE(take);
  EXPECT_EQ(take->message, "Error Opening [" + programDir + "VSMARKER.005]");
  EXPECT_EQ(take->code, 75);
  EXPECT_TRUE(PathExists(dir.file("VSMARKER.005")));

  const StageResult mark = writeMarker(programDir, programDir, "005");
  ASSERT_TRUE(mark);
  EXPECT_EQ(mark->message, "Error Opening [" + programDir + "VSMARKER.005]");
}

TEST(MarkerTest, MissingProgramDirectoryFailsToOpen) {
  ScopedTempDir dir;
  const std::string programDir = dir.path() + "/gone/";
  const StageResult mark = writeMarker(programDir, programDir, "006");
  ASSERT_TRUE(mark);
  EXPECT_EQ(mark->message, "Error Opening [" + programDir + "VSMARKER.006]");
  EXPECT_EQ(mark->code, 76);
}
