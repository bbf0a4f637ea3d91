// Freestanding runtime of the DOS build (g++ -m16 -march=i386, real mode, one data segment):
// the C functions the compiler and libstdc++'s headers call, the libgcc helpers the program
// needs (the host's libgcc is 32-bit code), the C++ allocation functions over a first-fit heap
// between .bss and the stack, and the ABI stubs. Compiled with -ffreestanding
// -fno-tree-loop-distribute-patterns, or GCC would turn the loops below into calls of
// themselves.

#include "support/dos/runtime.h"

#include <cstddef>
#include <cstdint>
#include <new>

extern "C" {
// Linker-script symbols: the heap is [__heap_start, __heap_end), the stack
// [__stack_bottom, __stack_top).
extern char __heap_start[];
extern char __heap_end[];
extern char __stack_bottom[];
extern char __stack_top[];
void dos_call_on_fresh_stack(void (*function)());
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

// libgcc: 64-bit division, by shift and subtract so that it never calls itself.
unsigned long long __udivmoddi4(unsigned long long dividend, unsigned long long divisor,
                                unsigned long long* remainder) {
  unsigned long long quotient = 0;
  unsigned long long rest = 0;
  for (int bit = 63; bit >= 0; --bit) {
    rest = (rest << 1) | ((dividend >> bit) & 1);
    if (rest >= divisor) {
      rest -= divisor;
      quotient |= 1ull << bit;
    }
  }
  if (remainder != nullptr) *remainder = rest;
  return quotient;
}

unsigned long long __udivdi3(unsigned long long dividend, unsigned long long divisor) {
  return __udivmoddi4(dividend, divisor, nullptr);
}

unsigned long long __umoddi3(unsigned long long dividend, unsigned long long divisor) {
  unsigned long long remainder = 0;
  __udivmoddi4(dividend, divisor, &remainder);
  return remainder;
}

// Truncates toward zero; the remainder takes the dividend's sign.
long long __divmoddi4(long long dividend, long long divisor, long long* remainder) {
  const unsigned long long magnitude = dividend < 0 ? 0ull - dividend : dividend;
  const unsigned long long by = divisor < 0 ? 0ull - divisor : divisor;
  unsigned long long rest = 0;
  const unsigned long long quotient = __udivmoddi4(magnitude, by, &rest);
  if (remainder != nullptr) {
    *remainder = dividend < 0 ? -static_cast<long long>(rest) : static_cast<long long>(rest);
  }
  return (dividend < 0) != (divisor < 0) ? -static_cast<long long>(quotient)
                                         : static_cast<long long>(quotient);
}

long long __divdi3(long long dividend, long long divisor) {
  return __divmoddi4(dividend, divisor, nullptr);
}

long long __moddi3(long long dividend, long long divisor) {
  long long remainder = 0;
  __divmoddi4(dividend, divisor, &remainder);
  return remainder;
}

void abort() { HardFail("Abnormal program termination\r\n"); }

// The process never runs static destructors: it ends through INT 21h/4Ch.
int __cxa_atexit(void (*)(void*), void*, void*) { return 0; }
void* __dso_handle = nullptr;
void __cxa_pure_virtual() { abort(); }

}  // extern "C"

// ---- Heap: an address-ordered free list, first fit, neighbours merged when freed. ----

namespace {

struct Block {
  std::size_t size;  // bytes of the block, its header included; a multiple of 4
  Block* next;       // free blocks only
};
constexpr std::size_t kHeader = sizeof(std::size_t);
constexpr std::size_t kSmallestBlock = sizeof(Block);

Block* freeList = nullptr;
Block* reserve = nullptr;  // the report's reserve, until it is needed
bool heapReady = false;
std::size_t heapInUse = 0;
std::size_t heapPeak = 0;

void Release(Block* block) {
  Block* before = nullptr;
  Block* after = freeList;
  while (after != nullptr && after < block) {
    before = after;
    after = after->next;
  }
  block->next = after;
  if (after != nullptr && reinterpret_cast<char*>(block) + block->size == reinterpret_cast<char*>(after)) {
    block->size += after->size;
    block->next = after->next;
  }
  if (before == nullptr) {
    freeList = block;
  } else {
    before->next = block;
    if (reinterpret_cast<char*>(before) + before->size == reinterpret_cast<char*>(block)) {
      before->size += block->size;
      before->next = block->next;
    }
  }
}

// The heap is one free block and, at its top next to the stack, the reserve: a stack that
// overflows runs into memory nobody uses yet.
void HeapStart() {
  const auto start = (reinterpret_cast<std::uintptr_t>(__heap_start) + 3) & ~std::uintptr_t{3};
  const auto end = reinterpret_cast<std::uintptr_t>(__heap_end) & ~std::uintptr_t{3};
  auto* whole = reinterpret_cast<Block*>(start);
  whole->size = end - start - kReportReserve;
  whole->next = nullptr;
  freeList = whole;
  reserve = reinterpret_cast<Block*>(end - kReportReserve);
  reserve->size = kReportReserve;
  reserve->next = nullptr;
  heapReady = true;
}

void* Allocate(std::size_t count) {
  if (!heapReady) HeapStart();
  DosCheckStack();
  // More than the segment holds cannot be had, and the sum below must not wrap.
  if (count > 0xFFF0) RanOut();
  std::size_t need = (count + kHeader + 3) & ~std::size_t{3};
  if (need < kSmallestBlock) need = kSmallestBlock;
  for (Block** link = &freeList; *link != nullptr; link = &(*link)->next) {
    Block* block = *link;
    if (block->size < need) continue;
    if (block->size - need >= kSmallestBlock) {
      auto* rest = reinterpret_cast<Block*>(reinterpret_cast<char*>(block) + need);
      rest->size = block->size - need;
      rest->next = block->next;
      *link = rest;
      block->size = need;
    } else {
      *link = block->next;
    }
    heapInUse += block->size;
    if (heapInUse > heapPeak) heapPeak = heapInUse;
    return reinterpret_cast<char*>(block) + kHeader;
  }
  return nullptr;
}

}  // namespace

namespace {

// Out of memory (heap or stack): the reserve goes to the heap, and the program's handler
// reports it on a stack of its own. Running out again while it does ends the run at once.
void RanOut() {
  if (reportUnderWay || newHandler == nullptr) HardFail("Out of memory\r\n");
  reportUnderWay = true;
  if (reserve != nullptr) {
    Release(reserve);
    reserve = nullptr;
  }
  dos_call_on_fresh_stack(newHandler);
  HardFail("Out of memory\r\n");
}

}  // namespace

void DosCheckStack() {
  for (std::size_t i = 0; i < kStackGuard; ++i) {
    if (static_cast<unsigned char>(__stack_bottom[i]) != kStackPaint) RanOut();
  }
}

DosMemoryUse DosMemoryFigures() {
  const char* deepest = __stack_bottom;
  while (deepest < __stack_top && static_cast<unsigned char>(*deepest) == kStackPaint) ++deepest;
  return DosMemoryUse{heapPeak, static_cast<std::size_t>(__heap_end - __heap_start),
                      static_cast<std::size_t>(__stack_top - deepest),
                      static_cast<std::size_t>(__stack_top - __stack_bottom)};
}

void* operator new(std::size_t count) {
  void* memory = Allocate(count);
  if (memory == nullptr) RanOut();
  return memory;
}

void operator delete(void* memory) noexcept {
  if (memory == nullptr) return;
  auto* block = reinterpret_cast<Block*>(static_cast<char*>(memory) - kHeader);
  heapInUse -= block->size;
  Release(block);
}

void* operator new[](std::size_t count) { return operator new(count); }
void operator delete(void* memory, std::size_t) noexcept { operator delete(memory); }
void operator delete[](void* memory) noexcept { operator delete(memory); }
void operator delete[](void* memory, std::size_t) noexcept { operator delete(memory); }

namespace std {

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
