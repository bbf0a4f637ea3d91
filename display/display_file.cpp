#include "display/display_file.h"

#include "support/file.h"

namespace {

// Bytes of whole lines gathered for one write: little room in DOS's data segment.
constexpr std::size_t kWriteBlock = 2048;

}  // namespace

StageResult writeDisplayFile(std::string_view outputPath, const DisplayLines& lines) {
  const std::string path(outputPath);
  FileCreate(path);
  if (FileErrorFlag()) return Failure{"Error Creating [" + path + "]", FileErrorCode()};
  const FileHandle handle = FileOpenShared(path, kAccessWrite, kShareDenyNone);
  if (FileErrorFlag()) return Failure{"Error Opening [" + path + "]", FileErrorCode()};
  // Whole lines, their CR LF included, go out in blocks of a few KiB (a line longer than
  // that in one write of its own), so a line is never split across writes and a display
  // file costs a write or two.
  std::string block;
  const std::string& text = lines.text;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = LineEnd(lines, start);
    block.append(text, start, end - start);
    block += "\r\n";
    start = end + 1;
    const std::size_t nextEnd = start < text.size() ? LineEnd(lines, start) : start;
    if (start < text.size() && block.size() + (nextEnd - start) + 2 <= kWriteBlock) continue;
    (void)FileWrite(handle, block.data(), static_cast<std::int32_t>(block.size()));
    if (FileErrorFlag()) {
      return CloseAfterFailure(handle, Failure{"Error writing [" + path + "]", FileErrorCode()});
    }
    block.clear();
  }
  // A network file system may report a write that failed only at the close: the callers'
  // screen is then not what was written, so it is a write error like any other.
  FileClose(handle);
  if (FileErrorFlag()) return Failure{"Error writing [" + path + "]", FileErrorCode()};
  return std::nullopt;
}
