#include "display/display_format.h"

#include "support/file.h"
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
  // A count that fails gives no lines; the open below reports the file.
  const std::int32_t count = FileLineCount(name);
  const std::int16_t countFailure = count < 0 ? FileErrorCode() : 0;
  lines.text.clear();
  const FileHandle handle = FileOpenShared(name, kAccessRead, kShareDenyNone);
  if (FileErrorFlag()) return Failure{"Error opening [" + name + "]", FileErrorCode()};
  // The format is there but its count could not read it to the end (a failing disk, a server
  // gone away): an empty display must not stand in for it as if all went well.
  if (countFailure != 0) {
    return CloseAfterFailure(handle, Failure{"Error reading [" + name + "]", countFailure});
  }
  // Every line read used up its line end, of one byte or two, which its CR here replaces;
  // only a last line without one gets a byte more. So the text never outgrows this.
  const std::int32_t length = FileLength(handle);
  if (length > 0 && count > 0) lines.text.reserve(static_cast<std::size_t>(length) + 1);
  for (std::int32_t i = 0; i < count; ++i) {
    const std::string line = FileReadLine(handle, kMaxLineLength);
    if (FileErrorFlag()) {
      return CloseAfterFailure(handle, Failure{"Error reading [" + name + "]", FileErrorCode()});
    }
    AppendLine(lines, line);
  }
  FileClose(handle);
  if (FileErrorFlag()) return Failure{"Error Closing [" + name + "]", FileErrorCode()};
  return std::nullopt;
}
