#pragma once
// The banner, the usage screen and the fatal error report.

#include <cstdint>
#include <string_view>

// Clears the screen and draws the title, version and support bars on rows 1 to 3.
void ShowBanner();
// The usage screen under the banner, cursor at row 24, column 1.
void ShowUsage();
// Shows the banner and the centred report line on row 25 (message alone for code -1, else
// followed directly by the code's message text), then ends the process with return code 0.
[[noreturn]] void ReportFatal(std::string_view message, std::int16_t code);
// What ReportFatal draws, without showing it or ending the process: the banner, the report
// line on row 25 and the cursor at column 1 of its row.
void DrawFatalReport(std::string_view message, std::int16_t code);
// Ends a run that did not fail: shows what was drawn, then return code 0.
[[noreturn]] void EndRun();
