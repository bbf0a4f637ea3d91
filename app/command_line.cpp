#include "app/command_line.h"

#include <string>

#include "support/text.h"

namespace {

// Every test is applied to every piece; a later piece overwrites what an earlier one set.
void examinePiece(std::string_view piece, CommandLine& line) {
  if (piece == "RESET") line.runCommand = RunCommand::Reset;
  if (piece.substr(0, 4) == "MARK") line.runCommand = RunCommand::Mark;
  if (piece.empty()) return;
  const char first = piece.front();
  const std::string value = TrimText(piece.substr(1));
  if (first == 'O') {
    line.runCommand = RunCommand::Output;
    line.outputPath = value;
  }
  if (first == 'F') line.forcedFormat = RightText("000" + value, 3);
  if (first == 'S') line.shareMode = ShareMode::On;
}

}  // namespace

CommandLine parseCommandLine(std::string_view tail) {
  CommandLine line;
  const std::int32_t slashCount = CountMatches(tail, "/");
  const std::string upperTail = UpperText(tail);
  const std::string_view rest(upperTail);
  std::size_t pieceStart = 0;
  // n slashes give n + 1 pieces; the text before the first slash is a piece like the others.
  for (std::int32_t piece = 0; piece <= slashCount; ++piece) {
    const std::size_t slash = rest.find('/', pieceStart);
    const std::size_t pieceEnd = slash == std::string_view::npos ? rest.size() : slash;
    examinePiece(rest.substr(pieceStart, pieceEnd - pieceStart), line);
    pieceStart = pieceEnd + 1;
  }
  return line;
}
