#pragma once
// What the programs' text screens hold, as every test of them expects it: the banner's three
// rows and the usage screen's lines below it.

#include <string>
#include <vector>

namespace testing_support {

// The banner's rows, each without the blanks that follow its text; all three are bars of
// attribute 0x70 across the screen's 80 columns.
inline const std::vector<std::string>& BannerRows() {
  static const std::vector<std::string> rows = {
      std::string(20, ' ') + "Vardel Statistic Output Screen Generator",
      std::string(5, ' ') +
          "Version 1.0 - made by its own developers as a free tool for BBS sysops",
      std::string(6, ' ') + "For setup and help, read the README file that comes with the program",
  };
  return rows;
}

// The usage screen's lines below the banner, each drawn from column 3 in light cyan (0x0B).
struct UsageLine {
  int row;
  std::string text;
};
inline const std::vector<UsageLine>& UsageLines() {
  static const std::vector<UsageLine> lines = {
      {6, "Syntax:  VS88  {/command} {/switch}"},
      {7, "         VS286 {/command} {/switch}"},
      {8, "         VS386 {/command} {/switch}"},
      {10, "Command: /MARK    - Activate the program"},
      {11, "         /RESET   - Restart history file"},
      {13, "Switch:  /Fxxx    - where xxx is from 000 to 999"},
      {14, "                    Force output display format"},
      {15, "         /Oxxxxxx - Path for output file"},
      {16, "                    Eg: /OC:\\WC30\\DISP\\VARDEL.BBS"},
      {18, "         /S       - To enable file share mode"},
  };
  return lines;
}

}  // namespace testing_support
