#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct ParseCase {
  std::string tail;
  std::string runCommand;
  std::int16_t shareMode;
  std::string forcedFormat;
  std::string outputPath;
};

void ExpectParse(const ParseCase& row) {
  SCOPED_TRACE("tail [" + row.tail + "]");
  const CommandLine line = parseCommandLine(row.tail);
  EXPECT_EQ(line.runCommand, row.runCommand);
  EXPECT_EQ(line.shareMode, row.shareMode);
  EXPECT_EQ(line.forcedFormat, row.forcedFormat);
  EXPECT_EQ(line.outputPath, row.outputPath);
}

TEST(CommandLine, DocumentedCases) {
  const ParseCase cases[] = {
      {"", "", 0, "", ""},
      {"/RESET /S", "", -1, "", ""},  // "RESET " is not the exact word
      {"/S /RESET", "RESET", -1, "", ""},
      {"/RESET/S", "RESET", -1, "", ""},
      {"/MARK /S", "MARK", -1, "", ""},
      {"/MARKER", "MARK", 0, "", ""},
      {"/MARK /OC:\\X.BBS", "OUTPUT", 0, "", "C:\\X.BBS"},
      {"/OC:\\X.BBS /MARK", "MARK", 0, "", "C:\\X.BBS"},
      {"mark", "MARK", 0, "", ""},
      {"oc:\\x.bbs", "OUTPUT", 0, "", "C:\\X.BBS"},
      {"/O c:\\x.bbs /S", "OUTPUT", -1, "", "C:\\X.BBS"},
      {"/OC:\\A /OD:\\B", "OUTPUT", 0, "", "D:\\B"},
      {"/F7 /S", "", -1, "007", ""},
      {"/O", "OUTPUT", 0, "", ""},
      {"/FAB /OX", "OUTPUT", 0, "0AB", "X"},
  };
  for (const ParseCase& row : cases) ExpectParse(row);
}

TEST(CommandLine, EdgesOfEachTest) {
  const ParseCase cases[] = {
      {"/F", "", 0, "000", ""},
      {"/F1234", "", 0, "234", ""},
      {"/F 12 ", "", 0, "012", ""},
      {"/f9 /F42", "", 0, "042", ""},  // the last /F wins
      {"/RESET", "RESET", 0, "", ""},
      {"/reset", "RESET", 0, "", ""},
      {"/RESETS", "", 0, "", ""},
      {"/MAR", "", 0, "", ""},
      {"/MARK/RESET", "RESET", 0, "", ""},
      {"/OC:\\A /RESET", "RESET", 0, "", "C:\\A"},
      {"/SHARE", "", -1, "", ""},
      {"/XYZ //  /", "", 0, "", ""},  // unknown and empty pieces are ignored
      {"/ OC:\\X", "", 0, "", ""},     // the first character must be the letter
      {"/OC:\\A B  ", "OUTPUT", 0, "", "C:\\A B"},
      {"/O\tX", "OUTPUT", 0, "", "\tX"},  // tabs are not trimmed
      {std::string("/O\0X\0", 5), "OUTPUT", 0, "", "X"},
      {"/OC:\\\xe4x", "OUTPUT", 0, "", "C:\\\xe4X"},  // only a-z change case
  };
  for (const ParseCase& row : cases) ExpectParse(row);
}

}  // namespace
