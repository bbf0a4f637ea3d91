#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct ParseCase {
  std::string tail;
  RunCommand runCommand;
  ShareMode shareMode;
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
      {"", RunCommand::None, ShareMode::Off, "", ""},
      {"/RESET /S", RunCommand::None, ShareMode::On, "", ""},  // "RESET " is not the exact word
      {"/S /RESET", RunCommand::Reset, ShareMode::On, "", ""},
      {"/RESET/S", RunCommand::Reset, ShareMode::On, "", ""},
      {"/MARK /S", RunCommand::Mark, ShareMode::On, "", ""},
      {"/MARKER", RunCommand::Mark, ShareMode::Off, "", ""},
      {"/MARK /OC:\\X.BBS", RunCommand::Output, ShareMode::Off, "", "C:\\X.BBS"},
      {"/OC:\\X.BBS /MARK", RunCommand::Mark, ShareMode::Off, "", "C:\\X.BBS"},
      {"mark", RunCommand::Mark, ShareMode::Off, "", ""},
      {"oc:\\x.bbs", RunCommand::Output, ShareMode::Off, "", "C:\\X.BBS"},
      {"/O c:\\x.bbs /S", RunCommand::Output, ShareMode::On, "", "C:\\X.BBS"},
      {"/OC:\\A /OD:\\B", RunCommand::Output, ShareMode::Off, "", "D:\\B"},
      {"/F7 /S", RunCommand::None, ShareMode::On, "007", ""},
      {"/O", RunCommand::Output, ShareMode::Off, "", ""},
      {"/FAB /OX", RunCommand::Output, ShareMode::Off, "0AB", "X"},
  };
  for (const ParseCase& row : cases) ExpectParse(row);
}

TEST(CommandLine, EdgesOfEachTest) {
  const ParseCase cases[] = {
      {"/F", RunCommand::None, ShareMode::Off, "000", ""},
      {"/F1234", RunCommand::None, ShareMode::Off, "234", ""},
      {"/F 12 ", RunCommand::None, ShareMode::Off, "012", ""},
      {"/f9 /F42", RunCommand::None, ShareMode::Off, "042", ""},  // the last /F wins
      {"/RESET", RunCommand::Reset, ShareMode::Off, "", ""},
      {"/reset", RunCommand::Reset, ShareMode::Off, "", ""},
      {"/RESETS", RunCommand::None, ShareMode::Off, "", ""},
      {"/MAR", RunCommand::None, ShareMode::Off, "", ""},
      {"/MARK/RESET", RunCommand::Reset, ShareMode::Off, "", ""},
      {"/OC:\\A /RESET", RunCommand::Reset, ShareMode::Off, "", "C:\\A"},
      {"/SHARE", RunCommand::None, ShareMode::On, "", ""},
      {"/XYZ //  /", RunCommand::None, ShareMode::Off, "",
       ""},  // unknown and empty pieces are ignored
      {"/ OC:\\X", RunCommand::None, ShareMode::Off, "",
       ""},  // the first character must be the letter
      {"/OC:\\A B  ", RunCommand::Output, ShareMode::Off, "", "C:\\A B"},
      {"/O\tX", RunCommand::Output, ShareMode::Off, "", "\tX"},  // tabs are not trimmed
      {std::string("/O\0X\0", 5), RunCommand::Output, ShareMode::Off, "", "X"},
      {"/OC:\\\xe4x", RunCommand::Output, ShareMode::Off, "", "C:\\\xe4X"},  // only a-z change case
  };
  for (const ParseCase& row : cases) ExpectParse(row);
}

}  // namespace
