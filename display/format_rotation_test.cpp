#include "display/format_rotation.h"

#include <gtest/gtest.h>

#include "tests/test_support.h"

using namespace testing_support;

TEST(FormatRotationTest, FormatsPastTheFirstGapAndTheNextPick) {
  struct Case {
    const char* label;
    std::vector<std::int16_t> present;
    std::int16_t lastUsed;
    std::int16_t firstMissing;
    std::vector<std::int16_t> pastTheGap;
    bool hasZero;
    std::int16_t next;
    bool nextExists;
  };
  const std::vector<Case> cases = {
      {"001 to 003, after 001", {1, 2, 3}, 1, 4, {}, false, 2, true},
      {"001 to 003, after 003", {1, 2, 3}, 3, 4, {}, false, 1, true},
      {"001 and 003", {1, 3}, 2, 2, {3}, false, 3, true},
      {"001 and 003, after 001", {1, 3}, 1, 2, {3}, false, 1, true},
      {"000 and 001", {0, 1}, 0, 2, {}, true, 1, true},
      {"only 002", {2}, 0, 1, {2}, false, 1, false},
      {"none", {}, 0, 1, {}, false, 1, false},
      {"999 is followed by 000", {0, 999}, 999, 1, {999}, true, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScopedTempDir dir;
    for (const std::int16_t number : c.present) {
      const std::string digits = std::to_string(1000 + number).substr(1);
      WriteFile(dir.file("VSFORMAT." + digits), "x\r\n");
    }
    const FormatRotation rotation = checkFormatRotation(dir.path() + "/", c.lastUsed);
    EXPECT_FALSE(rotation.searchFailure);
    EXPECT_EQ(rotation.present, c.present);
    EXPECT_EQ(rotation.firstMissing, c.firstMissing);
    EXPECT_EQ(rotation.pastTheGap, c.pastTheGap);
    EXPECT_EQ(rotation.hasZero, c.hasZero);
    EXPECT_EQ(rotation.next, c.next);
    EXPECT_EQ(rotation.nextExists, c.nextExists);
  }
}

TEST(FormatRotationTest, ADirectoryTooLongIsAFailedSearchNotMissingFormats) {
  const std::string tooLong = "/tmp/" + std::string(60, 'p') + "/";
  const FormatRotation rotation = checkFormatRotation(tooLong, 0);
  ASSERT_TRUE(rotation.searchFailure);
  EXPECT_EQ(rotation.searchFailure->message, "Error finding [" + tooLong + "VSFORMAT.000]");
  EXPECT_EQ(rotation.searchFailure->code, 64);
  EXPECT_TRUE(rotation.present.empty());
}
