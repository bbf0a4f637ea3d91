// Fuzzes the format checker against the reader of a normal run: the checker's lines are the
// ones readDisplayFormat reads whenever it can, the read fails exactly when the checker finds
// an over-long line or a lone CR that runs past the end, every problem has a place inside the
// file, and the problems come in order of line and column.
//
// Input: the display format's bytes.

#include <cstdint>
#include <string>
#include <vector>

#include "display/display_format.h"
#include "display/format_check.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string format(reinterpret_cast<const char*>(data), size);
  const std::string path = fuzz_support::ScratchFile("VSFORMAT.001");
  fuzz_support::WriteBytes(path, format);

  FormatCheck check;
  FUZZ_CHECK(!checkFormatFile(path, check));
  bool readerFails = false;
  const FormatProblem* previous = nullptr;
  for (const FormatProblem& problem : check.problems) {
    FUZZ_CHECK(problem.line >= 1 && problem.column >= 1);
    FUZZ_CHECK(problem.line <= static_cast<std::int32_t>(SplitLines(check.lines).size()) + 1 ||
               problem.kind == FormatProblemKind::RowsPast24);
    FUZZ_CHECK(!describeProblem(problem).empty());
    if (previous != nullptr) {
      FUZZ_CHECK(previous->line < problem.line ||
                 (previous->line == problem.line && previous->column <= problem.column));
    }
    previous = &problem;
    readerFails = readerFails || problem.kind == FormatProblemKind::LineTooLong ||
                  problem.kind == FormatProblemKind::PastEnd;
  }

  DisplayLines lines;
  const StageResult result = readDisplayFormat(path, lines);
  FUZZ_CHECK(static_cast<bool>(result) == readerFails);
  if (!result) FUZZ_CHECK(lines.text == check.lines.text);
  return 0;
}
