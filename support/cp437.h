#pragma once
// The PC's character set (code page 437) as UTF-8, for showing screen cells on a host terminal.

#include <string_view>

// The UTF-8 text of the glyph the PC shows for a character byte: 0x20-0x7E are themselves,
// 0x00 is a blank, the control bytes 0x01-0x1F and 0x7F-0xFF are their code page 437 glyphs.
std::string_view Cp437Glyph(unsigned char character);
