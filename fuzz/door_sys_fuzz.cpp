// Fuzzes the DOOR.SYS reader on a DOOR.SYS written from the input in a private directory. Any
// bytes are read without a crash; a reading that succeeds has the shapes the later stages rely
// on; and a well-formed file (every CR followed by LF, at least 34 lines, kept lines short
// enough) is read, with exactly the facts of its lines 1, 4, 10 and 34.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "host/door_sys.h"
#include "support/text.h"

namespace {

// The lines of a file whose every CR is followed by LF (CR LF and LF end a line); nothing
// when a CR stands alone, since the reader then loses a byte.
std::optional<std::vector<std::string>> WellFormedLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r') {
      if (i + 1 >= bytes.size() || bytes[i + 1] != '\n') return std::nullopt;
      lines.push_back(line);
      line.clear();
      ++i;
    } else if (bytes[i] == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += bytes[i];
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// A kept line as the reader gives it: a final Ctrl-Z dropped, then trimmed.
std::string Kept(std::string line) {
  if (!line.empty() && line.back() == 26) line.pop_back();
  return TrimText(line);
}

// Reads DOOR.SYS in the scratch directory, then goes back: libFuzzer's own paths may be
// relative to the directory it was started in.
StageResult ReadInScratch(DoorSys& door) {
  const int home = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  FUZZ_CHECK(home >= 0);
  FUZZ_CHECK(chdir(fuzz_support::ScratchDir().c_str()) == 0);
  StageResult result = readDoorSys(door);
  FUZZ_CHECK(fchdir(home) == 0);
  close(home);
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  fuzz_support::WriteBytes(fuzz_support::ScratchFile("DOOR.SYS"), bytes);

  DoorSys door;
  const StageResult result = ReadInScratch(door);
  if (result) {
    FUZZ_CHECK(result->message == "[ DOOR.SYS ] ");
    FUZZ_CHECK(result->code == 62 || result->code == 83);
  } else {
    FUZZ_CHECK(door.localUses + door.remoteUses == 1);
    FUZZ_CHECK(door.nodeExt.size() == 3);
    FUZZ_CHECK(door.callerName.size() == 30);
    FUZZ_CHECK(!HasControlBytes(door.callerName));
    FUZZ_CHECK(door.logDir.size() <= 79);
    FUZZ_CHECK(door.logDir == TrimText(door.logDir));
  }

  const auto lines = WellFormedLines(bytes);
  if (!lines) return 0;
  for (const std::size_t kept : {0u, 3u, 9u, 33u}) {
    // Buffer too small, unless an earlier line failed first.
    if (kept < lines->size() && (*lines)[kept].size() > 79) return 0;
  }
  if (lines->size() < 34) {
    FUZZ_CHECK(result && result->code == 62);
    return 0;
  }
  FUZZ_CHECK(!result);
  FUZZ_CHECK(door.localUses == (MidText(Kept((*lines)[0]), 4, 1) == "0" ? 1 : 0));
  FUZZ_CHECK(door.nodeExt == RightText("000" + Kept((*lines)[3]), 3));
  std::string name = (*lines)[9];
  if (!name.empty() && name.back() == 26) name.pop_back();
  FUZZ_CHECK(door.callerName == LeftText(TrimText(BlankControlBytes(name)) + Blanks(30), 30));
  FUZZ_CHECK(door.logDir == Kept((*lines)[33]));
  return 0;
}
