#include "display/display_file.h"

#include "support/file.h"

StageResult writeDisplayFile(std::string_view outputPath, const DisplayLines& lines) {
  const std::string path(outputPath);
  FileCreate(path);
  if (FileErrorFlag()) return Failure{"Error Creating [" + path + "]", FileErrorCode()};
  const FileHandle handle = FileOpenShared(path, kAccessWrite, kShareDenyNone);
  if (FileErrorFlag()) return Failure{"Error Opening [" + path + "]", FileErrorCode()};
  std::string record;
  const std::string& text = lines.text;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = LineEnd(lines, start);
    // One write per line, its CR LF included, so a line is never split across writes.
    record.assign(text, start, end - start);
    record += "\r\n";
    (void)FileWrite(handle, record.data(), static_cast<std::int32_t>(record.size()));
    if (FileErrorFlag()) {
      return CloseAfterFailure(handle, Failure{"Error writing [" + path + "]", FileErrorCode()});
    }
    start = end + 1;
  }
  // A network file system may report a write that failed only at the close: the callers'
  // screen is then not what was written, so it is a write error like any other.
  FileClose(handle);
  if (FileErrorFlag()) return Failure{"Error writing [" + path + "]", FileErrorCode()};
  return std::nullopt;
}
