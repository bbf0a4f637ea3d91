#pragma once
// 64-bit division for the DOS build, whose compiler calls libgcc for it (the host's libgcc is
// 32-bit code, which cannot run in real mode). The runtime gives libgcc's names to these.

#include <cstdint>

// Quotient of dividend / divisor; the remainder goes to *remainder when it is not null. The
// divisor must not be 0.
std::uint64_t DivideUnsigned64(std::uint64_t dividend, std::uint64_t divisor,
                               std::uint64_t* remainder);
// Truncates toward zero; the remainder takes the dividend's sign, as C++ has it.
std::int64_t DivideSigned64(std::int64_t dividend, std::int64_t divisor, std::int64_t* remainder);
