#include "accounting/marker.h"

#include <gtest/gtest.h>

#include "support/file.h"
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
  EXPECT_EQ(ReadFile(dir.file("VSMARKER.001")), std::string("\x22\xC8\x00\x00\x66\xC1\x00\x00", 8));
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
  EXPECT_EQ(marker.markedDay, 4458);  // 15 March 1992, from the marker's date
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
      {"12 bytes",
       std::string("\x05\x00\x00\x00\x3C\x00\x00\x00"
                   "junk",
                   12),
       false},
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

// /MARK gives the marker the mark's date and time; the normal run takes the date's day only
// while the time of day is still the marked one, within the 2 seconds of a DOS file time.
TEST(MarkerTest, TheMarkersDateGivesTheDayWhileItsTimeIsTheMarkedOne) {
  struct Case {
    const char* label;
    ClockReading stamp;  // the marker's date and time when the normal run reads it
    std::int16_t day;
  };
  const std::vector<Case> cases = {
      {"the mark's own date and time", {1992, 3, 15, 13, 45, 10}, 4458},
      {"2 seconds earlier (a DOS time of an odd second)", {1992, 3, 15, 13, 45, 8}, 4458},
      {"2 seconds later", {1992, 3, 15, 13, 45, 12}, 4458},
      {"3 seconds later: another time", {1992, 3, 15, 13, 45, 13}, 0},
      {"an hour later: a system that kept its own time", {1992, 3, 15, 14, 45, 10}, 0},
      {"the same time a day later", {1992, 3, 16, 13, 45, 10}, 4459},
      {"the same time on 1 January 1980", {1980, 1, 1, 13, 45, 10}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScopedTempDir dir;
    const std::string programDir = dir.path() + "/";
    {
      ScopedFixedClock clock({1992, 3, 15, 13, 45, 10});
      ASSERT_FALSE(writeMarker(programDir, programDir, "007"));
    }
    const FileHandle handle = FileOpen(programDir + "VSMARKER.007");
    FileSetStamp(handle, c.stamp);
    ASSERT_FALSE(FileErrorFlag());
    FileClose(handle);
    EXPECT_EQ(ReadFile(dir.file("VSMARKER.007")).size(), 8u);
    MarkerRecord marker;
    ASSERT_FALSE(takeMarker(programDir, "007", marker));
    EXPECT_EQ(marker.markedSeconds, 13 * 3600 + 45 * 60 + 10);
    EXPECT_EQ(marker.markedDay, c.day);
  }
}

TEST(MarkerTest, VisitMinutesTellMidnightFromAClockSetBack) {
  constexpr std::int16_t kDay = 4458;
  struct Case {
    const char* label;
    std::int32_t marked;
    std::int16_t markedDay;
    std::int32_t start;
    std::int16_t startDay;
    std::int32_t minutes;
  };
  const std::vector<Case> cases = {
      {"same day, forward", 12 * 3600, kDay, 12 * 3600 + 300, kDay, 5},
      {"over midnight", 23 * 3600 + 50 * 60, kDay, 10 * 60, kDay + 1, 20},
      {"set back 20 minutes the same day", 12 * 3600, kDay, 11 * 3600 + 40 * 60 + 30, kDay, 0},
      {"daylight saving's fall-back", 1 * 3600 + 50 * 60, kDay, 1 * 3600 + 10 * 60, kDay, 0},
      {"set back over midnight", 5 * 60, kDay, 23 * 3600 + 50 * 60, kDay - 1, 0},
      {"date set back, time forward", 5 * 60, kDay, 10 * 60, kDay - 1, 0},
      {"no day recorded: over midnight as before", 12 * 3600, 0, 11 * 3600 + 40 * 60, kDay, 1420},
      {"two days later, earlier in the day", 12 * 3600, kDay, 11 * 3600, kDay + 2, 1380},
      {"equal times", 600, kDay, 600, kDay, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MarkerRecord marker;
    marker.markedSeconds = c.marked;
    marker.markedDay = c.markedDay;
    EXPECT_EQ(visitMinutes(marker, c.start, c.startDay), c.minutes);
  }
}

TEST(MarkerTest, MarkedOffsetIsTheLastOneAtOrBelowTheLogWithTheStoredLowBits) {
  constexpr std::int64_t k4G = std::int64_t{1} << 32;
  struct Case {
    const char* label;
    std::int64_t markedSize;  // the log's size at the mark, as it was
    std::int64_t logLength;
    std::int64_t offset;
  };
  const std::vector<Case> cases = {
      {"small log, grown", 100, 250, 100},
      {"small log, not grown", 100, 100, 100},
      {"cut shorter since the mark", 100, 40, 100},
      {"3 GiB log: the size's sign bit set", 3 * (k4G / 4), 3 * (k4G / 4) + 10, 3 * (k4G / 4)},
      {"just below 4 GiB, grown past it", k4G - 2, k4G + 10240, k4G - 2},
      {"exactly 4 GiB, grown", k4G, k4G + 10240, k4G},
      {"just past 4 GiB, not grown", k4G + 1, k4G + 1, k4G + 1},
      {"past 8 GiB", 2 * k4G + 5, 2 * k4G + 99, 2 * k4G + 5},
      {"just below 8 GiB, grown past it", 2 * k4G - 1 - 1, 2 * k4G + 3, 2 * k4G - 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto stored = static_cast<std::int32_t>(static_cast<std::uint32_t>(c.markedSize));
    EXPECT_EQ(markedLogOffset(stored, c.logLength), c.offset);
  }
  // A length that could not be read leaves the stored size, read unsigned.
  EXPECT_EQ(markedLogOffset(-2, -1), k4G - 2);
}
