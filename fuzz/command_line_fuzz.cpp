// Fuzzes the command line: any tail parses, the results keep their shapes, and adding a switch
// at the end changes exactly what that switch is for.

#include <cstdint>
#include <string>

#include "app/command_line.h"
#include "fuzz/fuzz_support.h"

namespace {

bool IsTrimmed(const std::string& text) {
  auto edge = [](char c) { return c == ' ' || c == '\0'; };
  return text.empty() || (!edge(text.front()) && !edge(text.back()));
}

bool HasSmallLetter(const std::string& text) {
  for (const char c : text) {
    if (c >= 'a' && c <= 'z') return true;
  }
  return false;
}

void CheckShape(const CommandLine& line) {
  FUZZ_CHECK(line.runCommand == RunCommand::None || line.runCommand == RunCommand::Reset ||
             line.runCommand == RunCommand::Mark || line.runCommand == RunCommand::Output);
  FUZZ_CHECK(line.shareMode == ShareMode::Off || line.shareMode == ShareMode::On);
  FUZZ_CHECK(line.forcedFormat.empty() || line.forcedFormat.size() == 3);
  FUZZ_CHECK(!HasSmallLetter(line.forcedFormat));
  // "/" always splits, and the line is upper-cased before it is split.
  FUZZ_CHECK(line.outputPath.find('/') == std::string::npos);
  FUZZ_CHECK(!HasSmallLetter(line.outputPath));
  FUZZ_CHECK(IsTrimmed(line.outputPath));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string tail(reinterpret_cast<const char*>(data), size);
  const CommandLine line = parseCommandLine(tail);
  CheckShape(line);
  // Without any "/" the whole tail is the one piece.
  if (tail.find('/') == std::string::npos && !tail.empty() && (tail[0] == 'o' || tail[0] == 'O')) {
    FUZZ_CHECK(line.runCommand == RunCommand::Output);
  }

  const CommandLine shared = parseCommandLine(tail + "/S");
  FUZZ_CHECK(shared.shareMode == ShareMode::On);
  FUZZ_CHECK(shared.runCommand == line.runCommand);
  FUZZ_CHECK(shared.outputPath == line.outputPath);
  FUZZ_CHECK(shared.forcedFormat == line.forcedFormat);

  const CommandLine marked = parseCommandLine(tail + "/MARK");
  FUZZ_CHECK(marked.runCommand == RunCommand::Mark);
  FUZZ_CHECK(marked.shareMode == line.shareMode);
  FUZZ_CHECK(marked.outputPath == line.outputPath);

  const CommandLine output = parseCommandLine(tail + "/O x.bbs ");
  FUZZ_CHECK(output.runCommand == RunCommand::Output);
  FUZZ_CHECK(output.outputPath == "X.BBS");

  const CommandLine forced = parseCommandLine(tail + "/F7");
  FUZZ_CHECK(forced.forcedFormat == "007");
  FUZZ_CHECK(forced.runCommand == line.runCommand);
  return 0;
}
