#include "host/door_sys_check.h"

#include <gtest/gtest.h>

#include "tests/test_support.h"

using namespace testing_support;

TEST(DoorSysCheckTest, CountsLineEndsAsTheyStandAndSaysWhatTheRunTakes) {
  struct Case {
    const char* label;
    std::string bytes;
    std::int32_t crLf, lineFeedAlone, lonelyCr, firstLonelyCrLine;
  };
  const std::string good = DoorSysText("COM0:", "7", "Jane Doe", "C:\\LOGS\\");
  std::string lineFeeds = good;
  for (std::size_t at; (at = lineFeeds.find("\r\n")) != std::string::npos;) {
    lineFeeds.replace(at, 2, "\n");
  }
  std::string lonely = good;
  lonely.replace(lonely.find("\r\n", lonely.find("\r\n") + 2), 2, "\rX");
  const std::vector<Case> cases = {
      {"CR LF", good, 34, 0, 0, 0},
      {"LF alone", lineFeeds, 0, 34, 0, 0},
      {"a CR alone ends line 2", lonely, 33, 0, 1, 2},
      {"a final CR ends the last line", good + "\r", 34, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScopedTempDir dir;
    WriteFile(dir.file("DOOR.SYS"), c.bytes);
    const DoorSysCheck check = checkDoorSys(dir.file("DOOR.SYS"));
    EXPECT_EQ(check.size, static_cast<std::int32_t>(c.bytes.size()));
    EXPECT_EQ(check.ends.crLf, c.crLf);
    EXPECT_EQ(check.ends.lineFeedAlone, c.lineFeedAlone);
    EXPECT_EQ(check.ends.lonelyCr, c.lonelyCr);
    EXPECT_EQ(check.ends.firstLonelyCrLine, c.firstLonelyCrLine);
  }
  ScopedTempDir dir;
  WriteFile(dir.file("door.sys"), good);
  const DoorSysCheck check = checkDoorSys(dir.file("DOOR.SYS"));
  ASSERT_FALSE(check.failure);
  EXPECT_EQ(check.lineCount, 34);
  EXPECT_EQ(check.door.portLine, "COM0:");
  EXPECT_EQ(check.door.localUses, 1);
  EXPECT_EQ(check.door.nodeLine, "7");
  EXPECT_EQ(check.door.nodeExt, "007");
  EXPECT_EQ(check.door.logDir, "C:\\LOGS\\");
}

TEST(DoorSysCheckTest, AShortOrMissingFileGivesTheRunsFailure) {
  ScopedTempDir dir;
  const std::string good = DoorSysText("COM1:", "1", "Jane Doe", "C:\\LOGS\\");
  WriteFile(dir.file("DOOR.SYS"), good.substr(0, good.find("FILLER 31")));
  const DoorSysCheck shorter = checkDoorSys(dir.file("DOOR.SYS"));
  ASSERT_TRUE(shorter.failure);
  EXPECT_EQ(shorter.failure->message, "[ DOOR.SYS ] ");
  EXPECT_EQ(shorter.failure->code, 62);
  EXPECT_EQ(shorter.lineCount, 30);

  const DoorSysCheck missing = checkDoorSys(dir.file("NONE.SYS"));
  ASSERT_TRUE(missing.failure);
  EXPECT_EQ(missing.failure->message, "DOOR.SYS does not exist.");
  EXPECT_EQ(missing.size, -1);
}

TEST(DoorSysCheckTest, NodeNumbersAndLogDirectories) {
  const std::vector<std::pair<std::string, bool>> nodes = {
      {"1", true},     {"012", true}, {"999", true}, {"", false},
      {"1000", false}, {"x", false},  {"1a", false}};
  for (const auto& [line, expected] : nodes) EXPECT_EQ(isNodeNumber(line), expected) << line;
  const std::vector<std::pair<std::string, bool>> dirs = {
      {"", true},   {"C:\\LOGS\\", true}, {"/sbbs/data/", true},
      {"C:", true}, {"C:\\LOGS", false},  {"/sbbs/data", false}};
  for (const auto& [line, expected] : dirs) EXPECT_EQ(endsAsDirectory(line), expected) << line;
}
