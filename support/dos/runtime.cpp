// Freestanding runtime of the DOS build (g++ -m16 -march=i386, real mode, one data segment):
// the C functions the compiler and libstdc++'s headers call, the libgcc helpers the program
// needs (the host's libgcc is 32-bit code), the C++ allocation functions over the heap
// (heap.cpp) between .bss and the stack, and the ABI stubs. Compiled with -ffreestanding
// -fno-tree-loop-distribute-patterns, or GCC would turn the loops below into calls of
// themselves.

#include "support/dos/runtime.h"

#include <cstddef>
#include <cstdint>
#include <new>

#include "support/dos/heap.h"
#include "support/dos/wide_division.h"

extern "C" {
// Linker-script symbols: the heap is [__heap_start, __heap_end), the stack
// [__stack_bottom, __stack_top).
extern char __heap_start[];
extern char __heap_end[];
extern char __stack_bottom[];
extern char __stack_top[];
// Takes its argument on the stack whatever the build passes in registers (start.S reads it there).
__attribute__((regparm(0))) void dos_call_on_fresh_stack(void (*function)());
}

namespace {

constexpr unsigned char kStackPaint = 0xA5;  // what start.S paints the stack with
constexpr std::size_t kStackGuard = 16;      // painted bytes at the bottom that must stay
// Heap kept back for the fatal report of a run that ran out: its screen grid and texts.
constexpr std::size_t kReportReserve = 12 * 1024;

// Ends the program without the screen code, when even the report could not be made.
[[noreturn]] void HardFail(const char* message) {
  std::uint16_t length = 0;
  while (message[length] != '\0') ++length;
  std::uint16_t ax = 0x4000;
  asm volatile("int $0x21"
               : "+a"(ax)
               : "b"(std::uint16_t{1}), "c"(length), "d"(message)
               : "cc", "memory");
  for (;;) asm volatile("int $0x21" : : "a"(std::uint16_t{0x4C00}));
}

std::new_handler newHandler = nullptr;
bool reportUnderWay = false;

[[noreturn]] void RanOut();

}  // namespace

extern "C" {

void* memcpy(void* destination, const void* source, std::size_t count) {
  void* result = destination;
  // DS:SI to ES:DI, CX bytes (DS = ES = SS, and every offset is below 64 KiB).
  asm volatile("cld\n\trep movsb" : "+D"(destination), "+S"(source), "+c"(count) : : "memory");
  return result;
}

void* memmove(void* destination, const void* source, std::size_t count) {
  auto* to = static_cast<char*>(destination);
  const auto* from = static_cast<const char*>(source);
  if (to <= from || to >= from + count) return memcpy(destination, source, count);
  to += count;
  from += count;
  while (count-- > 0) *--to = *--from;
  return destination;
}

void* memset(void* destination, int value, std::size_t count) {
  void* result = destination;
  asm volatile("cld\n\trep stosb" : "+D"(destination), "+c"(count) : "a"(value) : "memory");
  return result;
}

int memcmp(const void* left, const void* right, std::size_t count) {
  const auto* a = static_cast<const unsigned char*>(left);
  const auto* b = static_cast<const unsigned char*>(right);
  for (; count > 0; --count, ++a, ++b) {
    if (*a != *b) return *a - *b;
  }
  return 0;
}

void* memchr(const void* bytes, int value, std::size_t count) {
  const auto* at = static_cast<const unsigned char*>(bytes);
  for (; count > 0; --count, ++at) {
    if (*at == static_cast<unsigned char>(value)) return const_cast<unsigned char*>(at);
  }
  return nullptr;
}

std::size_t strlen(const char* text) {
  std::size_t length = 0;
  while (text[length] != '\0') ++length;
  return length;
}

// libgcc: bit counts of 64-bit numbers (std::countr_zero and friends on std::uint64_t).
int __ctzdi2(unsigned long long x) {
  const auto low = static_cast<unsigned>(x);
  if (low != 0) return __builtin_ctz(low);
  return 32 + __builtin_ctz(static_cast<unsigned>(x >> 32));
}

int __clzdi2(unsigned long long x) {
  const auto high = static_cast<unsigned>(x >> 32);
  if (high != 0) return __builtin_clz(high);
  return 32 + __builtin_clz(static_cast<unsigned>(x));
}

int __popcountsi2(unsigned x) {
  int count = 0;
  for (; x != 0; x &= x - 1) ++count;
  return count;
}

int __popcountdi2(unsigned long long x) {
  return __popcountsi2(static_cast<unsigned>(x)) + __popcountsi2(static_cast<unsigned>(x >> 32));
}

// libgcc's 64-bit division.
unsigned long long __udivmoddi4(unsigned long long dividend, unsigned long long divisor,
                                unsigned long long* remainder) {
  std::uint64_t rest = 0;
  const std::uint64_t quotient = DivideUnsigned64(dividend, divisor, &rest);
  if (remainder != nullptr) *remainder = rest;
  return quotient;
}

unsigned long long __udivdi3(unsigned long long dividend, unsigned long long divisor) {
  return DivideUnsigned64(dividend, divisor, nullptr);
}

unsigned long long __umoddi3(unsigned long long dividend, unsigned long long divisor) {
  std::uint64_t remainder = 0;
  DivideUnsigned64(dividend, divisor, &remainder);
  return remainder;
}

long long __divmoddi4(long long dividend, long long divisor, long long* remainder) {
  std::int64_t rest = 0;
  const std::int64_t quotient = DivideSigned64(dividend, divisor, &rest);
  if (remainder != nullptr) *remainder = rest;
  return quotient;
}

long long __divdi3(long long dividend, long long divisor) {
  return DivideSigned64(dividend, divisor, nullptr);
}

long long __moddi3(long long dividend, long long divisor) {
  std::int64_t remainder = 0;
  DivideSigned64(dividend, divisor, &remainder);
  return remainder;
}

void abort() { HardFail("Abnormal program termination\r\n"); }

// The process never runs static destructors: it ends through INT 21h/4Ch.
int __cxa_atexit(void (*)(void*), void*, void*) { return 0; }
void* __dso_handle = nullptr;
void __cxa_pure_virtual() { abort(); }

}  // extern "C"

// ---- The heap, with the report's reserve at its top, next to the stack ----

namespace {

Heap heap;
bool heapReady = false;
bool reserveGiven = false;

// A stack that overflows runs first into the reserve, memory nobody uses until the report.
// (Worked out as a number: the compiler would take __heap_end for an array of unknown size.)
char* ReserveStart() {
  return reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(__heap_end) - kReportReserve);
}

void* Allocate(std::size_t count) {
  if (!heapReady) {
    HeapAddRegion(heap, __heap_start, static_cast<std::size_t>(ReserveStart() - __heap_start));
    heapReady = true;
  }
  DosCheckStack();
  return HeapAllocate(heap, count);
}

// On the fresh stack: the guard painted again, since what overflowed is left behind, then the
// program's report.
void ReportOnFreshStack() {
  for (std::size_t i = 0; i < kStackGuard; ++i) __stack_bottom[i] = static_cast<char>(kStackPaint);
  newHandler();
  HardFail("Out of memory\r\n");
}

// Out of memory (heap or stack): the reserve goes to the heap, and the program's handler
// reports it on a stack of its own. Running out again while it does ends the run at once.
void RanOut() {
  if (reportUnderWay || newHandler == nullptr) HardFail("Out of memory\r\n");
  reportUnderWay = true;
  if (!reserveGiven) {
    HeapAddRegion(heap, ReserveStart(), kReportReserve);
    reserveGiven = true;
  }
  dos_call_on_fresh_stack(ReportOnFreshStack);
  HardFail("Out of memory\r\n");
}

}  // namespace

void DosCheckStack() {
  // A frame larger than the guard can leap over it untouched: where the stack now is tells.
  const char here = 0;
  if (&here < __stack_bottom + kStackGuard) RanOut();
  for (std::size_t i = 0; i < kStackGuard; ++i) {
    if (static_cast<unsigned char>(__stack_bottom[i]) != kStackPaint) RanOut();
  }
}

DosMemoryUse DosMemoryFigures() {
  const char* deepest = __stack_bottom;
  while (deepest < __stack_top && static_cast<unsigned char>(*deepest) == kStackPaint) ++deepest;
  return DosMemoryUse{heap.peak, static_cast<std::size_t>(__heap_end - __heap_start),
                      static_cast<std::size_t>(__stack_top - deepest),
                      static_cast<std::size_t>(__stack_top - __stack_bottom)};
}

void* operator new(std::size_t count) {
  void* memory = Allocate(count);
  if (memory == nullptr) RanOut();
  return memory;
}

void operator delete(void* memory) noexcept { HeapFree(heap, memory); }

void* operator new[](std::size_t count) { return operator new(count); }
// std::stable_sort asks for its buffer this way, and sorts in place when it is refused.
void* operator new(std::size_t count, const std::nothrow_t&) noexcept { return Allocate(count); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { operator delete(memory); }
void operator delete(void* memory, std::size_t) noexcept { operator delete(memory); }
void operator delete[](void* memory) noexcept { operator delete(memory); }
void operator delete[](void* memory, std::size_t) noexcept { operator delete(memory); }

namespace std {

const nothrow_t nothrow{};

new_handler set_new_handler(new_handler handler) noexcept {
  const new_handler previous = newHandler;
  newHandler = handler;
  return previous;
}

new_handler get_new_handler() noexcept { return newHandler; }

// libstdc++'s error paths; without exceptions each one ends the program. Lengths beyond what
// the segment holds are running out of memory.
void __throw_length_error(const char*) { RanOut(); }
void __throw_bad_alloc() { RanOut(); }
void __throw_bad_array_new_length() { RanOut(); }
void __throw_logic_error(const char*) { abort(); }
void __throw_out_of_range(const char*) { abort(); }
void __throw_out_of_range_fmt(const char*, ...) { abort(); }
void __throw_bad_optional_access() { abort(); }

}  // namespace std
