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

StageResult readDisplayFormat(std::string_view path, std::vector<std::string>& lines) {
  const std::string name(path);
  // A count that fails gives no lines; the open below reports the file.
  const std::int32_t count = FileLineCount(name);
  lines.assign(count > 0 ? static_cast<std::size_t>(count) : 0, std::string());
  const FileHandle handle = FileOpenShared(name, kAccessRead, kShareDenyNone);
  if (FileErrorFlag()) return Failure{"Error opening [" + name + "]", FileErrorCode()};
  for (std::string& line : lines) {
    line = FileReadLine(handle, kMaxLineLength);
    if (FileErrorFlag()) {
      return CloseAfterFailure(handle, Failure{"Error reading [" + name + "]", FileErrorCode()});
    }
  }
  FileClose(handle);
  if (FileErrorFlag()) return Failure{"Error Closing [" + name + "]", FileErrorCode()};
  return std::nullopt;
}
