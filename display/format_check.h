#pragma once
// Checking a display format before callers see it: its lines as a normal run reads them, and
// every place where what callers get differs from what the sysop meant, with line and column.
// Nothing here writes a file.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "display/display_lines.h"
#include "support/failure.h"

enum class FormatProblemKind {
  UnknownMacro,   // "@...@" text that is no macro: callers see it as typed
  LineTooLong,    // over 1023 characters before the line end: the normal run fails reading it
  LoneCr,         // CR not followed by LF: the reader loses the byte after it
  PastEnd,        // a lone CR made the reader run past the end: the normal run fails
  RowsPast24,     // more lines than a 24-row screen shows at once
  ColumnsPast80,  // wider than an 80-column screen once expanded (ANSI sequences take none)
  Utf8Sequence,   // UTF-8 where code page 437 bytes are expected
  SauceRecord,    // a 128-byte SAUCE record at the end, which the reader takes as text
  CtrlZTail,      // a Ctrl-Z end-of-file mark, which the reader does not stop at
};

struct FormatProblem {
  FormatProblemKind kind;
  std::int32_t line;    // 1-based, lines counted as a normal run reads them
  std::int32_t column;  // 1-based byte position in the line
  std::string detail;   // e.g. the unknown macro's text, or a width
};

struct FormatCheck {
  DisplayLines lines;                   // the template lines as a normal run reads them
  std::vector<FormatProblem> problems;  // in order of line, then column
};

constexpr std::int32_t kScreenRows = 24;
constexpr std::int32_t kScreenColumns = 80;

// Splits the format's bytes into lines by the reader's rules and lists the problems.
// lineCount is the file layer's count of the same bytes, which tells whether the reader
// would run past the end.
FormatCheck checkFormatBytes(std::string_view bytes, std::int32_t lineCount);
// Reads the file (read-only) and checks it. A failure names the file as a normal run does.
[[nodiscard]] StageResult checkFormatFile(std::string_view path, FormatCheck& check);

// Length of the ANSI control sequence (ESC [ parameters final byte) at position at of line, 0
// when none starts there. Such a sequence takes no column on the caller's screen.
std::size_t ansiSequenceLength(std::string_view line, std::size_t at);

// One line of text saying what the problem is, without its position.
std::string describeProblem(const FormatProblem& problem);
