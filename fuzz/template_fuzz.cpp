// Fuzzes the template path: a display format written from the input is counted, read into
// display lines, expanded from a history record taken from the input, and written as the
// display file. The count and the lines agree, a format whose every CR is followed by LF and
// whose lines are short enough is always read, every expanded line is exactly as long as its
// template line, and the display file holds exactly the lines, each ending in CR LF.
//
// Input: the first 74 bytes are the history record (zero-filled when shorter), the rest is the
// display format.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "accounting/history.h"
#include "display/display_file.h"
#include "display/display_format.h"
#include "display/macros.h"
#include "fuzz/fuzz_support.h"
#include "support/file.h"

namespace {

constexpr std::size_t kLongestLine = 1023;

// True when every CR is followed by LF and no line (ended by CR LF or LF, or by the end of
// the file) is longer than the reader takes.
bool ReadableAsLines(const std::string& bytes) {
  std::size_t lineLength = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r') {
      if (i + 1 >= bytes.size() || bytes[i + 1] != '\n') return false;
      lineLength = 0;
      ++i;
    } else if (bytes[i] == '\n') {
      lineLength = 0;
    } else if (++lineLength > kLongestLine) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  HistoryBytes recordBytes{};
  std::copy_n(data, std::min(size, recordBytes.size()), recordBytes.begin());
  const HistoryRecord record = decodeHistory(recordBytes);
  FUZZ_CHECK(encodeHistory(record) == recordBytes);
  const std::size_t skip = std::min(size, recordBytes.size());
  const std::string format(reinterpret_cast<const char*>(data) + skip, size - skip);

  const std::string path = fuzz_support::ScratchFile("VSFORMAT.001");
  fuzz_support::WriteBytes(path, format);
  const std::int32_t count = FileLineCount(path);
  FUZZ_CHECK(count >= 0);
  DisplayLines read;
  const StageResult result = readDisplayFormat(path, read);
  const std::vector<std::string> lines = SplitLines(read);
  if (result) {
    FUZZ_CHECK(result->message == "Error reading [" + path + "]");
    FUZZ_CHECK(result->code == 62 || result->code == 83);
    FUZZ_CHECK(!ReadableAsLines(format));
    return 0;
  }
  FUZZ_CHECK(lines.size() == static_cast<std::size_t>(count));

  expandDisplayLines(read, record);
  const std::vector<std::string> expanded = SplitLines(read);
  FUZZ_CHECK(expanded.size() == lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    FUZZ_CHECK(lines[i].size() <= kLongestLine);
    FUZZ_CHECK(expanded[i].size() == lines[i].size());
  }

  const std::string displayPath = fuzz_support::ScratchFile("OUT.BBS");
  FUZZ_CHECK(!writeDisplayFile(displayPath, read));
  std::string written;
  for (const std::string& line : expanded) written += line + "\r\n";
  FUZZ_CHECK(fuzz_support::ReadBytes(displayPath) == written);
  return 0;
}
