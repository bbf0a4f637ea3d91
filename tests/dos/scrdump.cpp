// SCRDUMP [A]: writes the 80 x 25 text screen (B000h when the CRT controller is the
// monochrome one at 3B4h, else B800h) to standard output, for the
// DOSBox tests: each row's characters with its trailing blanks dropped, or with an argument
// each cell's attribute as two hex digits; CR LF after each row. A last line gives the
// cursor's place, "cursor ROW COLUMN", 1-based, as the video BIOS keeps it.

#include <cstdint>

#include "support/dos/runtime.h"

namespace {

std::uint8_t FarByte(std::uint16_t segment, std::uint16_t offset) {
  std::uint8_t value;
  asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%k2), %0"
               : "=q"(value)
               : "r"(segment), "r"(static_cast<std::uint32_t>(offset)));
  return value;
}

void Write(const char* bytes, std::uint16_t count) {
  std::uint16_t ax = 0x4000;
  asm volatile("int $0x21"
               : "+a"(ax)
               : "b"(std::uint16_t{1}), "c"(count), "d"(bytes)
               : "cc", "memory");
}

}  // namespace

int main() {
  const bool attributes = FarByte(dos_psp_segment, 0x80) > 1;
  const bool monochrome = (FarByte(0x40, 0x63) | (FarByte(0x40, 0x64) << 8)) == 0x3B4;
  const std::uint16_t screen = monochrome ? 0xB000 : 0xB800;
  static char line[80 * 2 + 2];
  for (int row = 0; row < 25; ++row) {
    int length = 0;
    for (int column = 0; column < 80; ++column) {
      const auto cell = static_cast<std::uint16_t>(2 * (row * 80 + column));
      if (attributes) {
        const std::uint8_t attribute = FarByte(screen, cell + 1);
        line[length++] = "0123456789ABCDEF"[attribute >> 4];
        line[length++] = "0123456789ABCDEF"[attribute & 15];
      } else {
        line[length++] = static_cast<char>(FarByte(screen, cell));
      }
    }
    while (!attributes && length > 0 && line[length - 1] == ' ') --length;
    line[length++] = '\r';
    line[length++] = '\n';
    Write(line, static_cast<std::uint16_t>(length));
  }
  std::uint16_t ax = 0x0300, bx = 0, cx, dx;  // INT 10h/03h: DH row, DL column of page 0
  asm volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp"
               : "+a"(ax), "+b"(bx), "=c"(cx), "=d"(dx)
               :
               : "cc", "memory");
  char cursor[] = "cursor 00 00\r\n";
  const unsigned row = (dx >> 8) + 1, column = (dx & 0xFF) + 1;
  cursor[7] = static_cast<char>('0' + row / 10);
  cursor[8] = static_cast<char>('0' + row % 10);
  cursor[10] = static_cast<char>('0' + column / 10);
  cursor[11] = static_cast<char>('0' + column % 10);
  Write(cursor, sizeof cursor - 1);
  return 0;
}
