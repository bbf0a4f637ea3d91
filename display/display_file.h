#pragma once
// The display file that the BBS shows its callers: the expanded lines, each ending in CR LF.

#include <string>
#include <string_view>
#include <vector>

#include "display/display_lines.h"
#include "support/failure.h"

// Recreates the file at outputPath and writes the lines. A failure partway leaves what was
// written; the final close is not checked.
[[nodiscard]] StageResult writeDisplayFile(std::string_view outputPath, const DisplayLines& lines);
