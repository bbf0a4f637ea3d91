#include "app/console.h"

#include <string>

#include "app/banner.h"
#include "app/screen.h"
#include "support/file.h"
#include "support/platform.h"
#include "support/text.h"

namespace {

constexpr int kScreenWidth = 80;
constexpr std::int16_t kBannerColour = 0x70;  // black on light grey
constexpr std::int16_t kUsageColour = 0x0B;   // light cyan on black
constexpr std::int16_t kFatalColour = 0x4B;   // light cyan on red
constexpr std::int16_t kFatalRow = 25;
constexpr std::int16_t kUsageColumn = 3;

constexpr std::string_view kTitle = kBannerTitle;
constexpr std::string_view kVersionLine = kBannerVersion;
constexpr std::string_view kSupportLine = kBannerSupport;

struct UsageLine {
  std::int16_t row;
  std::string_view text;
};

constexpr UsageLine kUsageLines[] = {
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

// The same number of blanks on each side, (80 - length) / 2 truncated toward zero, so an odd
// remainder leaves the last column alone and a text of 80 or more gets no blanks at all.
std::string Centred(std::string_view text) {
  const std::int32_t pad = (kScreenWidth - static_cast<std::int32_t>(text.size())) / 2;
  return Blanks(pad) + std::string(text) + Blanks(pad);
}

}  // namespace

void ShowBanner() {
  ClearScreen();
  PrintAt(Blanks(20) + std::string(kTitle) + Blanks(20), 1, 1, kBannerColour);
  PrintAt(Centred(kVersionLine), 2, 1, kBannerColour);
  PrintAt(Centred(kSupportLine), 3, 1, kBannerColour);
}

void ShowUsage() {
  ShowBanner();
  for (const UsageLine& line : kUsageLines)
    PrintAt(line.text, line.row, kUsageColumn, kUsageColour);
  PlaceCursor(24, 1);
}

void DrawFatalReport(std::string_view message, std::int16_t code) {
  std::string report(message);
  if (code != -1) report += FileErrorMessage(code);
  ShowBanner();
  PrintAt(LeftText(Centred(report), kScreenWidth), kFatalRow, 1, kFatalColour);
  PlaceCursor(std::nullopt, 1);
}

void ReportFatal(std::string_view message, std::int16_t code) {
  DrawFatalReport(message, code);
  ShowScreen(true);
  PlatformExit(0);
}

void EndRun() {
  ShowScreen(false);
  PlatformExit(0);
}
