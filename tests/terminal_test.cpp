// End-to-end checks of the real executable's screens: plain text when standard output is not
// a terminal, and ANSI drawing on a terminal (a private tmux server stands in for one).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "tests/screen_texts.h"
#include "tests/test_support.h"
#include "tests/tmux_pane.h"

namespace {

using testing_support::BannerRows;
using testing_support::ProcessResult;
using testing_support::RunProcess;
using testing_support::ScopedTempDir;
using testing_support::TmuxPane;
using testing_support::TmuxPath;
using testing_support::UsageLine;
using testing_support::UsageLines;

constexpr std::chrono::seconds kProcessTimeout(20);

ProcessResult RunBounded(const std::vector<std::string>& argv, const std::string& currentDir = "") {
  testing_support::ProcessOptions options;
  options.currentDir = currentDir;
  options.timeout = kProcessTimeout;
  return RunProcess(argv, options);
}

// The 25 rows of the banner screen, each 80 characters wide.
std::vector<std::string> BannerScreen() {
  std::vector<std::string> rows(25, std::string(80, ' '));
  for (std::size_t row = 0; row < BannerRows().size(); ++row) {
    rows[row].replace(0, BannerRows()[row].size(), BannerRows()[row]);
  }
  return rows;
}

void PutText(std::vector<std::string>& rows, int row, int column, const std::string& text) {
  rows[static_cast<std::size_t>(row - 1)].replace(static_cast<std::size_t>(column - 1), text.size(),
                                                  text);
}

std::vector<std::string> UsageScreen() {
  std::vector<std::string> rows = BannerScreen();
  for (const UsageLine& line : UsageLines()) PutText(rows, line.row, 3, line.text);
  return rows;
}

const std::string kMissingDropFile = "DOOR.SYS does not exist.";

std::vector<std::string> MissingDropFileScreen() {
  std::vector<std::string> rows = BannerScreen();
  PutText(rows, 25, 29, kMissingDropFile);
  return rows;
}

// What the screen looks like written as plain text: rows up to the last one with text, each
// without trailing blanks.
std::string PlainText(const std::vector<std::string>& rows) {
  std::vector<std::string> lines;
  for (const std::string& row : rows) lines.push_back(row.substr(0, row.find_last_not_of(' ') + 1));
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The fatal report off the screen: only the rows holding text, the banner and the error line.
std::string PlainTextRows(const std::vector<std::string>& rows) {
  std::string text;
  for (const std::string& row : rows) {
    const std::size_t last = row.find_last_not_of(' ');
    if (last != std::string::npos) text += row.substr(0, last + 1) + "\n";
  }
  return text;
}

// Runs the program from its own fresh directory with standard output and error in pipes, so
// neither is a terminal.
class PlainScreens : public ::testing::Test {
 protected:
  void SetUp() override { testing_support::InstallProgram(programDir_.path()); }
  ProcessResult Run(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), programDir_.file("VS88"));
    return RunBounded(arguments, programDir_.path());
  }

  ScopedTempDir programDir_;
};

TEST_F(PlainScreens, UsageScreenGoesToStandardOutputAsText) {
  const ProcessResult result = Run({});
  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, PlainText(UsageScreen()));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out.find('\x1b'), std::string::npos);
}

TEST_F(PlainScreens, FatalReportGoesToStandardError) {
  const ProcessResult result = Run({"/MARK"});
  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, PlainTextRows(MissingDropFileScreen()));
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 4);
  EXPECT_EQ(result.err.find('\x1b'), std::string::npos);
}

// One cell of a captured tmux pane: its glyph and the SGR colour numbers it is drawn in.
struct PaneCell {
  std::string glyph;
  int foreground = 39;  // 30-37 and 90-97, 39 for the terminal's default
  int background = 49;  // 40-47 and 100-107, 49 for the terminal's default
};
using PaneRow = std::vector<PaneCell>;

void ApplySelectGraphics(const std::string& parameters, PaneCell& pen) {
  std::vector<int> numbers;
  std::stringstream stream(parameters);
  for (std::string number; std::getline(stream, number, ';');) {
    numbers.push_back(number.empty() ? 0 : std::stoi(number));
  }
  if (numbers.empty()) numbers.push_back(0);
  for (std::size_t index = 0; index < numbers.size(); ++index) {
    const int number = numbers[index];
    if (number == 0) {
      pen.foreground = 39;
      pen.background = 49;
    } else if ((number >= 30 && number <= 37) || (number >= 90 && number <= 97) || number == 39) {
      pen.foreground = number;
    } else if ((number >= 40 && number <= 47) || (number >= 100 && number <= 107) || number == 49) {
      pen.background = number;
    } else if (number == 38 || number == 48) {
      pen.foreground = pen.background = -1;  // a colour the PC palette never produces
      index = numbers.size();
    }
  }
}

// Splits capture-pane -e output into rows of cells; the pen carries over from row to row.
std::vector<PaneRow> ParsePane(const std::string& capture) {
  std::vector<PaneRow> rows(1);
  PaneCell pen;
  for (std::size_t at = 0; at < capture.size();) {
    const unsigned char byte = static_cast<unsigned char>(capture[at]);
    if (byte == '\x1b' && at + 1 < capture.size() && capture[at + 1] == '[') {
      const std::size_t end = capture.find_first_of("ABCDEFGHJKSTfmhlsu", at + 2);
      if (end == std::string::npos) break;
      if (capture[end] == 'm') ApplySelectGraphics(capture.substr(at + 2, end - at - 2), pen);
      at = end + 1;
    } else if (byte == '\n') {
      rows.emplace_back();
      ++at;
    } else {
      std::size_t length = 1;
      while (at + length < capture.size() &&
             (static_cast<unsigned char>(capture[at + length]) & 0xC0) == 0x80) {
        ++length;
      }
      PaneCell cell = pen;
      cell.glyph = capture.substr(at, length);
      rows.back().push_back(cell);
      at += length;
    }
  }
  if (rows.back().empty()) rows.pop_back();
  return rows;
}

std::string RowGlyphs(const PaneRow& row) {
  std::string text;
  for (const PaneCell& cell : row) text += cell.glyph;
  return text;
}

// Colour of columns [firstColumn, lastColumn] (1-based) of a captured row.
void ExpectColours(const PaneRow& row, int firstColumn, int lastColumn, int foreground,
                   int background, const std::string& label) {
  ASSERT_GE(row.size(), static_cast<std::size_t>(lastColumn)) << label;
  for (int column = firstColumn; column <= lastColumn; ++column) {
    const PaneCell& cell = row[static_cast<std::size_t>(column - 1)];
    EXPECT_EQ(cell.foreground, foreground) << label << " column " << column;
    EXPECT_EQ(cell.background, background) << label << " column " << column;
  }
}

// The visible rows (and historyLines rows of history above them) with their colours.
std::vector<PaneRow> CaptureRows(TmuxPane& pane, int historyLines = 0) {
  std::vector<std::string> flags = {"-e", "-N"};
  if (historyLines > 0) {
    flags.push_back("-S");
    flags.push_back(std::to_string(-historyLines));
  }
  return ParsePane(pane.Capture(flags));
}

class TerminalScreens : public ::testing::Test {
 protected:
  void SetUp() override {
    tmux_ = TmuxPath();
    if (tmux_.empty()) GTEST_SKIP() << "tmux is not installed: terminal checks skipped";
    testing_support::InstallProgram(programDir_.path());
  }

  std::string tmux_;
  ScopedTempDir programDir_;
};

// Checks captured rows against screen rows firstScreenRow onwards, text and colours.
void ExpectUsageRows(const std::vector<PaneRow>& pane, int firstScreenRow) {
  const std::vector<std::string> screen = UsageScreen();
  const int shownRows = static_cast<int>(pane.size());
  for (int line = 1; line <= shownRows; ++line) {
    const int screenRow = firstScreenRow + line - 1;
    const std::string label = "screen row " + std::to_string(screenRow);
    EXPECT_EQ(RowGlyphs(pane[static_cast<std::size_t>(line - 1)]),
              screen[static_cast<std::size_t>(screenRow - 1)])
        << label;
  }
  const auto rowOf = [&](int screenRow) -> const PaneRow& {
    return pane[static_cast<std::size_t>(screenRow - firstScreenRow)];
  };
  for (int bannerRow = std::max(firstScreenRow, 1); bannerRow <= 3; ++bannerRow) {
    ExpectColours(rowOf(bannerRow), 1, 80, 30, 47, "banner row " + std::to_string(bannerRow));
  }
  for (const UsageLine& line : UsageLines()) {
    const std::string label = "usage row " + std::to_string(line.row);
    const int end = 2 + static_cast<int>(line.text.size());
    ExpectColours(rowOf(line.row), 1, 2, 37, 40, label);
    ExpectColours(rowOf(line.row), 3, end, 96, 40, label);
    ExpectColours(rowOf(line.row), end + 1, 80, 37, 40, label);
  }
}

TEST_F(TerminalScreens, UsageScreenOn80By25) {
  TmuxPane pane(tmux_);
  ASSERT_TRUE(pane.Run(programDir_.path(), "./VS88", 80, 25));
  const std::vector<PaneRow> rows = CaptureRows(pane);
  ASSERT_EQ(rows.size(), 25u);
  ExpectUsageRows(rows, 1);
  EXPECT_EQ(pane.Cursor(), std::make_pair(24, 1));
}

TEST_F(TerminalScreens, UsageScreenOn80By24ScrollsByOneRow) {
  TmuxPane pane(tmux_);
  ASSERT_TRUE(pane.Run(programDir_.path(), "./VS88", 80, 24));
  const std::vector<PaneRow> rows = CaptureRows(pane);
  ASSERT_EQ(rows.size(), 24u);
  ExpectUsageRows(rows, 2);
  EXPECT_EQ(pane.Cursor(), std::make_pair(23, 1));
  // The title row went into the history above the pane.
  const std::vector<PaneRow> withHistory = CaptureRows(pane, 1);
  ASSERT_EQ(withHistory.size(), 25u);
  ExpectUsageRows(withHistory, 1);
}

TEST_F(TerminalScreens, FatalReportLineInLightCyanOnRed) {
  TmuxPane pane(tmux_);
  ASSERT_TRUE(pane.Run(programDir_.path(), "./VS88 /MARK", 80, 25));
  const std::vector<PaneRow> rows = CaptureRows(pane);
  ASSERT_EQ(rows.size(), 25u);
  const std::vector<std::string> screen = MissingDropFileScreen();
  for (std::size_t row = 0; row < rows.size(); ++row) {
    EXPECT_EQ(RowGlyphs(rows[row]), screen[row]) << "screen row " << row + 1;
  }
  ExpectColours(rows[0], 1, 80, 30, 47, "banner row 1");
  ExpectColours(rows[12], 1, 80, 37, 40, "blank row 13");
  ExpectColours(rows[24], 1, 80, 96, 41, "report row 25");
  EXPECT_EQ(pane.Cursor(), std::make_pair(1, 1));
}

}  // namespace
