#pragma once
// The text screen's cells as ANSI/VT100 text for a terminal, which is how the POSIX platform
// shows them.

#include <string>

#include "support/platform.h"

// The cells as ANSI text for a terminal of terminalRows rows (0 when unknown): drawn from the
// top-left corner, PC colours as ANSI colours (bright foregrounds bright, the blink bit as
// blink), code page 437 glyphs as UTF-8, scrolled so that the screen's last row is the
// terminal's last when the screen is taller, attributes reset and the cursor put where the
// program placed it.
std::string RenderScreenAnsi(const ScreenImage& screen, int terminalRows);
