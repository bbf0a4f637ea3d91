#pragma once
// The rule by which text files are read in lines, on bytes already in memory: the one
// definition behind FileReadLine, the activity log's reader and the format checker.
// - A line ends at its first CR; the byte after the CR is skipped whatever it is (an LF is
//   expected there), so a lone CR costs the next line its first byte.
// - Where LF alone ends lines (lineFeedEndsLine), an LF ends a line too, and nothing after it
//   is skipped.
// - A Ctrl-Z (byte 26) that is the line's last byte is not part of it.
// What bytes without a line end mean (the file's last line, or one too long for the caller's
// limit) is the caller's to say.

#include <cstddef>
#include <string_view>

struct LineBreak {
  std::size_t end = 0;     // bytes before the line end; all of them when none was found
  std::size_t length = 0;  // the line's length: end, less a final Ctrl-Z
  // Where the next line begins: past the CR and the byte after it, which may lie one past the
  // bytes, or past the LF; the bytes' size when no line end was found.
  std::size_t next = 0;
  bool ended = false;  // a line end was found
};

// The line at the start of bytes.
[[nodiscard]] LineBreak BreakLine(std::string_view bytes, bool lineFeedEndsLine);
