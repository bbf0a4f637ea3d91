#pragma once
// The lines of a display format, held in one text with a CR after each line: no line the
// reader gives back holds a CR. One text costs what the lines hold; a text of its own per
// line would cost a few dozen bytes more for each, thirty times the size of a format of empty
// lines, and in DOS's one data segment a heap block per line.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct DisplayLines {
  std::string text;  // each line followed by a CR
};

inline void AppendLine(DisplayLines& lines, std::string_view line) {
  lines.text += line;
  lines.text += '\r';
}

// Where the line that starts at start ends (its CR).
inline std::size_t LineEnd(const DisplayLines& lines, std::size_t start) {
  return lines.text.find('\r', start);
}

// Calls visit(line) for each line, in order, with a view of its bytes.
template <typename Visit>
void ForEachLine(const DisplayLines& lines, Visit visit) {
  const std::string_view text = lines.text;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\r', start);
    visit(text.substr(start, end - start));
    start = end + 1;
  }
}

// For tests: the lines one by one, and back.
inline std::vector<std::string> SplitLines(const DisplayLines& lines) {
  std::vector<std::string> split;
  ForEachLine(lines, [&split](std::string_view line) { split.emplace_back(line); });
  return split;
}

inline DisplayLines JoinLines(const std::vector<std::string>& split) {
  DisplayLines lines;
  for (const std::string& line : split) AppendLine(lines, line);
  return lines;
}
