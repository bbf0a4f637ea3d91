#include "support/dos/heap.h"

#include <cstdint>

namespace {

constexpr std::size_t kHeader = sizeof(std::size_t);
// A free block must hold its header and its link; what is handed out starts after the size,
// so the header is rounded up to keep it aligned.
constexpr std::size_t kUserOffset =
    (kHeader + kHeapAlignment - 1) / kHeapAlignment * kHeapAlignment;
constexpr std::size_t kSmallestBlock = sizeof(HeapBlock) > kUserOffset ? sizeof(HeapBlock)
                                                                       : kUserOffset;

std::uintptr_t AlignUp(std::uintptr_t address) {
  return (address + kHeapAlignment - 1) & ~(std::uintptr_t{kHeapAlignment} - 1);
}

char* EndOf(HeapBlock* block) { return reinterpret_cast<char*>(block) + block->size; }

// Puts a free block into the list at its address, merged with the neighbours it touches.
void Insert(Heap& heap, HeapBlock* block) {
  HeapBlock* before = nullptr;
  HeapBlock* after = heap.freeList;
  while (after != nullptr && after < block) {
    before = after;
    after = after->next;
  }
  block->next = after;
  if (after != nullptr && EndOf(block) == reinterpret_cast<char*>(after)) {
    block->size += after->size;
    block->next = after->next;
  }
  if (before == nullptr) {
    heap.freeList = block;
  } else if (EndOf(before) == reinterpret_cast<char*>(block)) {
    before->size += block->size;
    before->next = block->next;
  } else {
    before->next = block;
  }
}

}  // namespace

void HeapAddRegion(Heap& heap, void* start, std::size_t size) {
  const auto first = AlignUp(reinterpret_cast<std::uintptr_t>(start));
  const auto end =
      (reinterpret_cast<std::uintptr_t>(start) + size) & ~(std::uintptr_t{kHeapAlignment} - 1);
  if (end <= first || end - first < kSmallestBlock) return;
  auto* block = reinterpret_cast<HeapBlock*>(first);
  block->size = end - first;
  Insert(heap, block);
}

void* HeapAllocate(Heap& heap, std::size_t count) {
  // More than any region can hold, and the sum below must not wrap.
  if (count > (~std::size_t{0} >> 1)) return nullptr;
  std::size_t need = AlignUp(count + kUserOffset);
  if (need < kSmallestBlock) need = kSmallestBlock;
  for (HeapBlock** link = &heap.freeList; *link != nullptr; link = &(*link)->next) {
    HeapBlock* block = *link;
    if (block->size < need) continue;
    if (block->size - need >= kSmallestBlock) {
      auto* rest = reinterpret_cast<HeapBlock*>(reinterpret_cast<char*>(block) + need);
      rest->size = block->size - need;
      rest->next = block->next;
      *link = rest;
      block->size = need;
    } else {
      *link = block->next;
    }
    heap.inUse += block->size;
    if (heap.inUse > heap.peak) heap.peak = heap.inUse;
    return reinterpret_cast<char*>(block) + kUserOffset;
  }
  return nullptr;
}

void HeapFree(Heap& heap, void* memory) {
  if (memory == nullptr) return;
  auto* block = reinterpret_cast<HeapBlock*>(static_cast<char*>(memory) - kUserOffset);
  heap.inUse -= block->size;
  Insert(heap, block);
}
