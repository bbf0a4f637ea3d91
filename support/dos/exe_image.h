#pragma once
// The MZ header writer's logic (a build tool, run on the build machine): the small-model
// layout read from the linked program's symbols, whether its two segments fit in 64 KiB each
// and by how much, and the header DOS loads the program by.

#include <cstdint>
#include <string>
#include <string_view>

// Offsets of the linked program, as the linker script defines them. Code offsets count from
// CS:0000, data offsets from DS:0000; the data segment's image starts at paragraph dataPara of
// the load module.
struct ExeLayout {
  std::uint32_t entry = 0;      // _start
  std::uint32_t codeEnd = 0;    // __code_end
  std::uint32_t dataPara = 0;   // __data_para
  std::uint32_t dataEnd = 0;    // __data_end: end of the bytes the file holds
  std::uint32_t bssEnd = 0;     // __bss_end
  std::uint32_t heapStart = 0;  // __heap_start
  std::uint32_t stackTop = 0;   // __stack_top
  std::uint32_t stackSize = 0;  // __stack_size
  std::uint32_t minHeap = 0;    // __min_heap: the least heap the program is built to need
};

// Reads the layout from `nm -P` output. False, with the first missing name, when a symbol is
// not there.
bool ReadLayout(std::string_view nmOutput, ExeLayout& layout, std::string& missing);

constexpr std::int64_t kSegmentBytes = 0x10000;

// Bytes left in each segment; negative when it does not fit. The data segment holds the
// data, the heap of at least minHeap bytes and the stack, below stackTop.
struct SegmentFit {
  std::int64_t codeHeadroom;
  std::int64_t dataHeadroom;
  bool fits() const { return codeHeadroom >= 0 && dataHeadroom >= 0; }
};
SegmentFit FitOf(const ExeLayout& layout);
// One line per segment: what it holds and its headroom, or by how much it is too large.
std::string FitReport(const std::string& program, const ExeLayout& layout, const SegmentFit& fit);

// The least headroom the build keeps in each segment of a program, so that it fails while
// there is still room to make, not at the change that no longer links.
struct SegmentBudget {
  std::int64_t code = 0;
  std::int64_t data = 0;
};
// Empty when the fit keeps the budget; else a line for each segment with less free than it.
std::string BudgetShortfall(const std::string& program, const SegmentFit& fit,
                            const SegmentBudget& budget);

// Bytes of the load module: the code, then the data segment's image up to dataEnd.
std::uint32_t LoadModuleSize(const ExeLayout& layout);
// The 32-byte MZ header: no relocations (the start-up needs no segment fixups: DOS relocates
// the header's CS and SS itself), CS:IP at the entry, SS:SP at the data segment and the stack
// top, and as much memory after the load module as the rest of the data segment takes.
std::string MzHeader(const ExeLayout& layout);
