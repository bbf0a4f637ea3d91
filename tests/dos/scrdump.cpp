// SCRDUMP [A]: writes the 80 x 25 colour text screen (B800h) to standard output, for the
// DOSBox tests: each row's characters with its trailing blanks dropped, or with an argument
// each cell's attribute as two hex digits; CR LF after each row.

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
  static char line[80 * 2 + 2];
  for (int row = 0; row < 25; ++row) {
    int length = 0;
    for (int column = 0; column < 80; ++column) {
      const auto cell = static_cast<std::uint16_t>(2 * (row * 80 + column));
      if (attributes) {
        const std::uint8_t attribute = FarByte(0xB800, cell + 1);
        line[length++] = "0123456789ABCDEF"[attribute >> 4];
        line[length++] = "0123456789ABCDEF"[attribute & 15];
      } else {
        line[length++] = static_cast<char>(FarByte(0xB800, cell));
      }
    }
    while (!attributes && length > 0 && line[length - 1] == ' ') --length;
    line[length++] = '\r';
    line[length++] = '\n';
    Write(line, static_cast<std::uint16_t>(length));
  }
  return 0;
}
