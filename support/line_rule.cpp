#include "support/line_rule.h"

namespace {
constexpr char kCarriageReturn = 13;
constexpr char kLineFeed = 10;
constexpr char kCtrlZ = 26;
}  // namespace

LineBreak BreakLine(std::string_view bytes, bool lineFeedEndsLine) {
  LineBreak line;
  const char otherEnd = lineFeedEndsLine ? kLineFeed : kCarriageReturn;
  while (line.end < bytes.size() && bytes[line.end] != kCarriageReturn &&
         bytes[line.end] != otherEnd) {
    ++line.end;
  }
  line.ended = line.end < bytes.size();
  line.next = !line.ended ? line.end : line.end + (bytes[line.end] == kCarriageReturn ? 2 : 1);
  line.length = line.end > 0 && bytes[line.end - 1] == kCtrlZ ? line.end - 1 : line.end;
  return line;
}
