#include "display/display_file.h"

#include "support/file.h"

StageResult writeDisplayFile(std::string_view outputPath, const std::vector<std::string>& lines) {
  const std::string path(outputPath);
  FileCreate(path);
  if (FileErrorFlag()) return Failure{"Error Creating [" + path + "]", FileErrorCode()};
  const FileHandle handle = FileOpenShared(path, kAccessWrite, kShareDenyNone);
  if (FileErrorFlag()) return Failure{"Error Opening [" + path + "]", FileErrorCode()};
  std::string record;
  for (const std::string& line : lines) {
    // One write per line, its CR LF included, so a line is never split across writes.
    record.assign(line);
    record += "\r\n";
    (void)FileWrite(handle, record.data(), static_cast<std::int32_t>(record.size()));
    if (FileErrorFlag()) {
      return CloseAfterFailure(handle, Failure{"Error writing [" + path + "]", FileErrorCode()});
    }
  }
  FileClose(handle);
  return std::nullopt;
}
