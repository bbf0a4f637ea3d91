/*
 * Checks the installation queries against small directories built for each case: history files of
 * different sizes, markers good and bad, and a directory that does not exist. The expected values
 * cover the state as well as the sizes, codes and failures that come with it.
 */
#include "accounting/installation.h"

#include <gtest/gtest.h>

#include "tests/test_support.h"

using namespace testing_support;

TEST(InstallationTest, HistoryStatesBySize) {
  const HistoryBytes whole = encodeHistory(HistoryRecord{});
  const std::string record(whole.begin(), whole.end());
  struct Case {
    const char* label;
    bool exists;
    std::string bytes;
    HistoryState state;
  };
  const std::vector<Case> cases = {
      {"missing", false, "", HistoryState::Missing},
      {"empty", true, "", HistoryState::Empty},
      {"whole", true, record, HistoryState::Whole},
      {"longer", true, record + "tail", HistoryState::Longer},
      {"shorter", true, record.substr(0, 73), HistoryState::Shorter},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScopedTempDir dir;
    if (c.exists) WriteFile(dir.file("VS.HST"), c.bytes);
    const HistoryCheck check = checkHistoryFile(dir.path() + "/");
    EXPECT_EQ(check.state, c.state);
    EXPECT_EQ(check.size, c.exists ? static_cast<std::int32_t>(c.bytes.size()) : -1);
    EXPECT_EQ(check.writable, c.exists);
    // Missing and empty histories are normal starts, so neither carries a failure.
    EXPECT_EQ(check.failure.has_value(), c.state == HistoryState::Shorter);
  }
  ScopedTempDir dir;
  WriteFile(dir.file("VS.HST"), record);
  MakeReadOnly(dir.file("VS.HST"));
  const HistoryCheck readOnly = checkHistoryFile(dir.path() + "/");
  EXPECT_EQ(readOnly.state, HistoryState::Whole);
  EXPECT_FALSE(readOnly.writable);
  EXPECT_EQ(readOnly.writeCode, 75);
}

TEST(InstallationTest, MarkersLeftBehindWithTheirNodeAndTime) {
  ScopedTempDir dir;
  // Two little-endian 32-bit numbers: 5, then 0x8C10, which is 140 * 256 + 16 = 35856.
  WriteFile(dir.file("VSMARKER.002"), std::string("\x05\0\0\0\x10\x8c\0\0", 8));
  WriteFile(dir.file("vsmarker.017"), "abc");
  // Has the markers' prefix but no number, so it must not be listed.
  WriteFile(dir.file("VSMARKER.TMP"), "not a node's");
  const MarkerSearch search = findLeftMarkers(dir.path() + "/");
  EXPECT_FALSE(search.searchFailure);
  ASSERT_EQ(search.markers.size(), 2u);
  EXPECT_EQ(search.markers[0].nodeExt, "002");
  EXPECT_FALSE(search.markers[0].failure);
  EXPECT_EQ(search.markers[0].marker.markedLogSize, 5);
  EXPECT_EQ(search.markers[0].marker.markedSeconds, 35856);
  // The list runs by ascending number, so 017 follows 002, and its lower-case name is found too.
  EXPECT_EQ(search.markers[1].nodeExt, "017");
  ASSERT_TRUE(search.markers[1].failure);  // 3 bytes of 8
  EXPECT_EQ(search.markers[1].failure->code, 62);
  // Looking took nothing away.
  EXPECT_EQ(ReadFile(dir.file("vsmarker.017")), "abc");
}

TEST(InstallationTest, NamesAndTheDirectory) {
  // 8 bytes of directory and 12 of file name.
  EXPECT_EQ(longestProgramFileName("/opt/vs/"), 20);
  ScopedTempDir dir;
  EXPECT_TRUE(checkProgramDirectory(dir.path() + "/").writable);
  // The empty name stands for the current directory, so the tests must run in one they may write
  // to.
  EXPECT_TRUE(checkProgramDirectory("").writable);
  const DirectoryAccess missing = checkProgramDirectory(dir.path() + "/none/");
  EXPECT_FALSE(missing.writable);
  EXPECT_NE(missing.code, 0);
}
