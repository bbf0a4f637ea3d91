#pragma once
// The DOS platform's own door to the machine (real mode, small model: DS = ES = SS): INT 21h
// and INT 10h with their registers, near offsets of the data segment, and memory of other
// segments (video memory, the BIOS data area, the PSP) through FS. Shared by the file layer
// and the text screen. The functions are static: a function of one file's own GCC calls in
// registers, where one of external linkage takes its arguments on the stack at every call.

#include <cstddef>
#include <cstdint>

namespace dos {

struct Regs {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0;
};

#ifdef VS_DOS_STATS
// For measurements: the DOS calls of the run (INT 21h), the critical-error vector's included.
// and how many of each function (AH).
inline std::size_t dosCalls = 0;
inline std::uint16_t dosCallsOf[256] = {};
#define VS_COUNT_DOS_CALL(function) (++dos::dosCalls, ++dos::dosCallsOf[(function)&0xFF])
#else
#define VS_COUNT_DOS_CALL(function) ((void)0)
#endif

// INT 21h with every register DOS may change marked as an output; true when carry is set.
static inline bool Dos(Regs& r) {
  VS_COUNT_DOS_CALL(r.ax >> 8);
  bool carry;
  asm volatile("int $0x21"
               : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(r.si), "+D"(r.di),
                 "=@ccc"(carry)
               :
               : "memory");
  return carry;
}

// INT 10h; some video BIOSes do not keep BP.
static inline void Video(Regs& r) {
  asm volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp"
               : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(r.si), "+D"(r.di)
               :
               : "cc", "memory");
}

static inline std::uint16_t Near(const void* pointer) {
  return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

static inline std::uint8_t PeekByte(std::uint16_t segment, std::uint16_t offset) {
  std::uint8_t value;
  asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%k2), %0"
               : "=q"(value)
               : "r"(segment), "r"(static_cast<std::uint32_t>(offset))
               : "memory");
  return value;
}

static inline std::uint16_t PeekWord(std::uint16_t segment, std::uint16_t offset) {
  std::uint16_t value;
  asm volatile("movw %w1, %%fs\n\tmovw %%fs:(%k2), %0"
               : "=r"(value)
               : "r"(segment), "r"(static_cast<std::uint32_t>(offset))
               : "memory");
  return value;
}

static inline void PokeWord(std::uint16_t segment, std::uint16_t offset, std::uint16_t value) {
  asm volatile("movw %w0, %%fs\n\tmovw %w1, %%fs:(%k2)"
               :
               : "r"(segment), "r"(value), "r"(static_cast<std::uint32_t>(offset))
               : "memory");
}

static inline std::uint8_t InByte(std::uint16_t port) {
  std::uint8_t value;
  asm volatile("inb %w1, %0" : "=a"(value) : "Nd"(port));
  return value;
}

constexpr std::uint16_t kBiosData = 0x0040;

// Both streams are standard output: a batch file can redirect only that one.
constexpr std::uint16_t kStandardOutput = 1;

}  // namespace dos
