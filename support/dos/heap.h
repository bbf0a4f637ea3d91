#pragma once
// The DOS build's heap: an address-ordered free list over one region of the data segment,
// first fit, neighbours merged when freed. Plain logic, so that it is tested on the build
// machine too; the runtime (runtime.cpp) puts operator new and delete on top of it.

#include <cstddef>

struct HeapBlock {
  std::size_t size;  // bytes of the block, its header included
  HeapBlock* next;   // free blocks only
};

struct Heap {
  HeapBlock* freeList = nullptr;
  std::size_t inUse = 0;  // bytes of the blocks given out, headers included
  std::size_t peak = 0;   // most inUse has been
};

// Every block starts and ends on this boundary.
constexpr std::size_t kHeapAlignment = alignof(HeapBlock);

// Hands the region [start, start + size) to the heap, which may already hold others; the
// bytes that lie off the alignment at either end are not used.
void HeapAddRegion(Heap& heap, void* start, std::size_t size);
// A block of at least count bytes, aligned; nullptr when no free block is large enough.
void* HeapAllocate(Heap& heap, std::size_t count);
// Gives back a block from HeapAllocate; nullptr is ignored.
void HeapFree(Heap& heap, void* memory);
