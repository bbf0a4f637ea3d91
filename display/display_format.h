#pragma once
// The display formats programDir + "VSFORMAT." + three digits: choosing one (forced or in
// rotation) and reading it into the display lines.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "display/display_lines.h"
#include "support/failure.h"

// The last three characters of "000" + the number's decimal text: "000" to "999" for 0 to 999.
std::string formatNumberText(std::int16_t number);
std::string displayFormatPath(std::string_view programDir, std::int16_t number);

// The format for this run: the forced number when forcedFormat is not empty (not tested for
// existence), else the one after formatNumber if its file exists, else 1.
std::int16_t chooseFormatNumber(std::string_view forcedFormat, std::int16_t formatNumber,
                                std::string_view programDir);

// Reads the display format at path into lines, as many as the file layer counts.
[[nodiscard]] StageResult readDisplayFormat(std::string_view path, DisplayLines& lines);
