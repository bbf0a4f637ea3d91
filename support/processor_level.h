#pragma once
// Which of the three processor levels the programs are built for this processor runs: on
// x86-64, VS88 is built for the baseline, VS286 for x86-64-v2 and VS386 for x86-64-v3, and a
// program started on a processor below its level would die of an illegal instruction.
//
// The function is static on purpose: each file that includes this header compiles its own
// copy with its own flags, so the start-up check of VS286 and VS386, compiled for the
// baseline, never calls into code built for their level. It uses nothing of the C++ library
// for the same reason: an inline function of it may be kept once, in its copy for a level.

#if defined(__x86_64__)
#include <cpuid.h>
#endif

// Whether the three programs are built for different processor levels here (x86-64).
#if defined(__x86_64__)
inline constexpr bool kProcessorLevelsDiffer = true;
#else
inline constexpr bool kProcessorLevelsDiffer = false;
#endif

// 3 when the processor has all that x86-64-v3 asks for (AVX2, BMI1 and BMI2, FMA, F16C,
// LZCNT, MOVBE, and an operating system that saves the AVX registers), 2 for x86-64-v2
// (SSE3 to SSE4.2, POPCNT, CMPXCHG16B, LAHF in 64-bit mode), else 1. Processors of other
// kinds give 3: the three programs are built alike there.
static inline int ProcessorLevel() {
#if defined(__x86_64__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return 1;
  const unsigned features1 = c;
  unsigned extended = 0;
  if (__get_cpuid(0x80000001, &a, &b, &c, &d) != 0) extended = c;
  auto has = [](unsigned word, unsigned bits) { return (word & bits) == bits; };
  // SSE3, SSSE3, CMPXCHG16B, SSE4.1, SSE4.2, POPCNT; LAHF/SAHF.
  constexpr unsigned kLevel2 = 1u << 0 | 1u << 9 | 1u << 13 | 1u << 19 | 1u << 20 | 1u << 23;
  if (!has(features1, kLevel2) || !has(extended, 1u << 0)) return 1;
  // FMA, MOVBE, OSXSAVE, AVX, F16C; LZCNT.
  constexpr unsigned kLevel3 = 1u << 12 | 1u << 22 | 1u << 27 | 1u << 28 | 1u << 29;
  if (!has(features1, kLevel3) || !has(extended, 1u << 5)) return 2;
  unsigned features7 = 0;
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) != 0) features7 = b;
  // BMI1, AVX2, BMI2.
  if (!has(features7, 1u << 3 | 1u << 5 | 1u << 8)) return 2;
  // The operating system must save the SSE and AVX state (XCR0 bits 1 and 2).
  unsigned low = 0, high = 0;
  __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (low & 6u) == 6u ? 3 : 2;
#else
  return 3;
#endif
}
