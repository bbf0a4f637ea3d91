#include "display/display_format.h"

#include <string>

#include "support/file.h"
#include "support/line_rule.h"
#include "support/text.h"

namespace {

constexpr std::int32_t kMaxLineLength = 1024;

}  // namespace

std::string formatNumberText(std::int16_t number) {
  return RightText("000" + TrimText(NumberText(number)), 3);
}

std::string displayFormatPath(std::string_view programDir, std::int16_t number) {
  return std::string(programDir) + "VSFORMAT." + formatNumberText(number);
}

std::int16_t chooseFormatNumber(std::string_view forcedFormat, std::int16_t formatNumber,
                                std::string_view programDir) {
  if (!forcedFormat.empty()) return static_cast<std::int16_t>(TextNumber(forcedFormat));
  std::string candidate = formatNumberText(formatNumber);
  IncrementText(candidate);
  if (FileExists(std::string(programDir) + "VSFORMAT." + candidate)) {
    return static_cast<std::int16_t>(TextNumber(candidate));
  }
  return 1;
}

StageResult readDisplayFormat(std::string_view path, DisplayLines& lines) {
  const std::string name(path);
  lines.text.clear();
  const FileHandle handle = FileOpenShared(name, kAccessRead, kShareDenyNone);
  if (FileErrorFlag()) return Failure{"Error opening [" + name + "]", FileErrorCode()};
  // The format is read whole, in one read, into the room its lines take: every line uses up
  // its line end, of one byte or two, which its CR there replaces, and only a last line
  // without one gets a byte more. So the lines are moved into place over the bytes they came
  // from, in the file's length and one byte, never twice the format in memory.
  // Its size as the open found it, or from the directory: one look-up where the open file's
  // length takes three seeks.
  const std::int32_t length = FileOpenedSize(handle, name);
  if (FileErrorFlag()) {
    return CloseAfterFailure(handle, Failure{"Error reading [" + name + "]", FileErrorCode()});
  }
  std::string& text = lines.text;
  if (length > 0) {
    // Where a size cannot hold the length (DOS's 16 bits), the allocation fails as it does for
    // any template too large for memory.
    const std::uint32_t room = static_cast<std::uint32_t>(length) + 1u;
    text.resize(room > text.max_size() ? static_cast<std::size_t>(-1) : room);
    const std::int32_t got = FileRead(handle, text.data(), length);
    // A file that shrank since its length was taken gives fewer bytes, not an error.
    if (FileErrorFlag() && FileErrorCode() != ErrorCode::InputPastEnd) {
      text.clear();
      return CloseAfterFailure(handle, Failure{"Error reading [" + name + "]", FileErrorCode()});
    }
    text.resize(static_cast<std::size_t>(got));
  }
  const std::size_t size = text.size();
  const std::int32_t count = LineCountOf(text);
  text.push_back('\0');
  // The lines as FileReadLine reads them, kMaxLineLength bytes at most each.
  std::size_t from = 0;
  std::size_t to = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    const std::size_t held = from < size ? size - from : 0;
    const std::size_t window =
        held < static_cast<std::size_t>(kMaxLineLength) ? held : kMaxLineLength;
    const LineBreak line =
        BreakLine(std::string_view(text.data() + from, window), FileLineFeedEndsLine());
    std::int16_t failure = 0;
    if (window == 0) {
      failure = ErrorCode::InputPastEnd;
    } else if (line.length > 0 && !line.ended && window == kMaxLineLength) {
      failure = ErrorCode::BufferTooSmall;
    }
    if (failure != 0) {
      text.clear();
      return CloseAfterFailure(handle, Failure{"Error reading [" + name + "]", failure});
    }
    std::char_traits<char>::move(text.data() + to, text.data() + from, line.length);
    to += line.length;
    text[to++] = '\r';
    from += line.ended ? line.next : window;
  }
  text.resize(to);
  FileClose(handle);
  if (FileErrorFlag()) return Failure{"Error Closing [" + name + "]", FileErrorCode()};
  return std::nullopt;
}
