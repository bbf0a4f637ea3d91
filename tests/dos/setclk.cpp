// SETCLK yyyymmdd hhmmss: sets the DOS date and time for the DOSBox tests (DOSBox's shell has
// no DATE or TIME command), and stops the clock there, as the Linux runs' libfaketime does, so
// that a run reads the same time however slowly DOSBox goes. The date goes through INT 21h/2Bh.
// DOSBox accepts 2Dh but keeps its time, which it reckons from the BIOS tick count, so when
// the time read back is wrong the count at 0040:006Ch is set instead; the clock stops with the
// timer's interrupt (IRQ 0) masked at the interrupt controller. Writes nothing; return code 1
// for a bad command line.

#include <cstdint>

#include "support/dos/runtime.h"

namespace {

struct Regs {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
};

void Dos(Regs& r) {
  asm volatile("int $0x21" : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx) : : "cc", "memory");
}

std::uint8_t PspByte(std::uint16_t offset) {
  std::uint8_t value;
  asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%k2), %0"
               : "=q"(value)
               : "r"(dos_psp_segment), "r"(static_cast<std::uint32_t>(offset)));
  return value;
}

// DOSBox's time of day from the tick count: hundredths = ticks * 5 * 65536 / 59659. One tick
// past the start of the second, so that rounding never gives the second before.
std::uint32_t TicksAt(std::uint32_t seconds) {
  return static_cast<std::uint32_t>((static_cast<std::uint64_t>(seconds) * 100 * 59659 + 327679) /
                                    327680) +
         1;
}

void SetTicks(std::uint32_t ticks) {
  asm volatile(
      "cli\n\tpushw %%ds\n\tmovw $0x40, %%ax\n\tmovw %%ax, %%ds\n\t"
      "movw %%dx, 0x6C\n\tmovw %%cx, 0x6E\n\tmovb $0, 0x70\n\tpopw %%ds\n\tsti"
      :
      : "d"(static_cast<std::uint16_t>(ticks)), "c"(static_cast<std::uint16_t>(ticks >> 16))
      : "eax", "memory");
}

}  // namespace

int main() {
  unsigned digits[14];
  int count = 0;
  for (int i = 0; i < PspByte(0x80) && count < 14; ++i) {
    const std::uint8_t c = PspByte(static_cast<std::uint16_t>(0x81 + i));
    if (c >= '0' && c <= '9') digits[count++] = c - '0';
  }
  Regs quit;
  quit.ax = 0x4C01;
  if (count != 14) Dos(quit);
  const auto number = [&](int from, int length) {
    unsigned value = 0;
    for (int i = from; i < from + length; ++i) value = value * 10 + digits[i];
    return value;
  };
  const unsigned hour = number(8, 2), minute = number(10, 2), second = number(12, 2);
  Regs date;
  date.ax = 0x2B00;
  date.cx = static_cast<std::uint16_t>(number(0, 4));
  date.dx = static_cast<std::uint16_t>((number(4, 2) << 8) | number(6, 2));
  Dos(date);
  Regs time;
  time.ax = 0x2D00;
  time.cx = static_cast<std::uint16_t>((hour << 8) | minute);
  time.dx = static_cast<std::uint16_t>(second << 8);
  Dos(time);
  Regs now;
  now.ax = 0x2C00;
  Dos(now);
  if ((now.cx >> 8) != hour || (now.cx & 0xFF) != minute || (now.dx >> 8) != second) {
    SetTicks(TicksAt((hour * 60 + minute) * 60 + second));
  }
  // IRQ 0 off: the tick count, and so DOSBox's time of day, stands still.
  asm volatile("inb $0x21, %%al\n\torb $1, %%al\n\toutb %%al, $0x21" : : : "eax");
  quit.ax = 0x4C00;
  Dos(quit);
  return 0;
}
