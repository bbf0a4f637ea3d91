// A display file named over one of the program's own files is refused, whatever the spelling
// (case, a link to the program directory, a hard link elsewhere): the visit is counted, the
// file stays as it was, and the report says why. Other names there are written as ever.

#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/bbs_fixture.h"

using namespace testing_support;

namespace {

TEST(OwnFilesTest, ADisplayFileOverTheProgramsOwnFilesIsRefused) {
  struct Case {
    const char* what;
    // The /O path's host form, made ready in the BBS.
    std::function<std::string(Bbs&)> output;
    bool refused;
  };
  const Case cases[] = {
      {"the history", [](Bbs& b) { return b.programDir() + "/VS.HST"; }, true},
      {"the history in small letters", [](Bbs& b) { return b.programDir() + "/vs.hst"; }, true},
      {"a format", [](Bbs& b) { return b.programDir() + "/VSFORMAT.001"; }, true},
      {"another node's marker, not there yet",
       [](Bbs& b) { return b.programDir() + "/VSMARKER.007"; }, true},
      {"the program", [](Bbs& b) { return b.programDir() + "/VS88"; }, true},
      {"the checker", [](Bbs& b) { return b.programDir() + "/VSCHECK"; }, true},
      {"the lock directory's name", [](Bbs& b) { return b.programDir() + "/VS.LCK"; }, true},
      {"the history through a link to the program directory",
       [](Bbs& b) {
         EXPECT_EQ(symlink(b.programDir().c_str(), (b.nodeDir(1) + "/PROG").c_str()), 0);
         return b.nodeDir(1) + "/PROG/VS.HST";
       },
       true},
      {"a hard link to the history",
       [](Bbs& b) {
         EXPECT_EQ(link(b.historyPath().c_str(), (b.nodeDir(1) + "/OUT.BBS").c_str()), 0);
         return b.nodeDir(1) + "/OUT.BBS";
       },
       true},
      {"another file of the program directory",
       [](Bbs& b) { return b.programDir() + "/VSTATS.BBS"; }, false},
      {"a file of the node", [](Bbs& b) { return b.nodeDir(1) + "/OUT.BBS"; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bbs bbs;
    bbs.addNode(1);
    bbs.writeFormat(1, "Used @VSUSED@ times\r\n");
    ASSERT_EQ(bbs.run(1, {"/MARK"}).exitCode, 0);
    const std::string output = c.output(bbs);
    const std::string program = ReadFile(bbs.programDir() + "/VS88");
    const std::string format = ReadFile(bbs.programDir() + "/VSFORMAT.001");
    bbs.appendLog(1, DoorSessionLog({.downloads = 1}));
    const ProcessResult out = bbs.run(1, {"/O" + DosPath(output)});
    EXPECT_EQ(out.exitCode, 0);
    const std::vector<int> totals = StoredTotals(ReadFile(bbs.historyPath()));
    ASSERT_EQ(totals.size(), 10u);
    EXPECT_EQ(totals[1], 1);  // counted either way
    EXPECT_EQ(ReadFile(bbs.programDir() + "/VS88"), program);
    EXPECT_EQ(ReadFile(bbs.programDir() + "/VSFORMAT.001"), format);
    if (c.refused) {
      EXPECT_NE(out.err.find("Display file is a file of the program ["), std::string::npos)
          << out.err;
      EXPECT_FALSE(PathExists(bbs.programDir() + "/VSMARKER.007"));
    } else {
      EXPECT_EQ(out.err, "");
      EXPECT_EQ(ReadFile(output), "Used 1        times\r\n");
    }
  }
}

}  // namespace
