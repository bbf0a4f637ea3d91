#include "support/dos/heap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Free bytes in the list and how many blocks hold them.
std::size_t FreeBytes(const Heap& heap, int& blocks) {
  std::size_t bytes = 0;
  blocks = 0;
  for (const HeapBlock* block = heap.freeList; block != nullptr; block = block->next) {
    bytes += block->size;
    ++blocks;
  }
  return bytes;
}

class HeapTest : public ::testing::Test {
 protected:
  void SetUp() override { HeapAddRegion(heap_, region_.data(), region_.size()); }
  alignas(16) std::vector<unsigned char> region_ = std::vector<unsigned char>(4096);
  Heap heap_;
};

TEST_F(HeapTest, BlocksAreAlignedInsideTheRegionAndDoNotOverlap) {
  std::vector<unsigned char*> blocks;
  for (std::size_t count : {1u, 7u, 64u, 3u, 200u}) {
    auto* block = static_cast<unsigned char*>(HeapAllocate(heap_, count));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % kHeapAlignment, 0u);
    EXPECT_GE(block, region_.data());
    EXPECT_LE(block + count, region_.data() + region_.size());
    for (unsigned char* other : blocks) EXPECT_NE(block, other);
    std::fill(block, block + count, static_cast<unsigned char>(count));
    blocks.push_back(block);
  }
  EXPECT_EQ(blocks[0][0], 1);
  EXPECT_EQ(blocks[2][63], 64);
  EXPECT_EQ(blocks[4][199], 200);
}

TEST_F(HeapTest, FreedNeighboursMergeBackIntoOneBlock) {
  int blocks = 0;
  const std::size_t whole = FreeBytes(heap_, blocks);
  void* a = HeapAllocate(heap_, 100);
  void* b = HeapAllocate(heap_, 100);
  void* c = HeapAllocate(heap_, 100);
  HeapFree(heap_, a);
  HeapFree(heap_, c);
  FreeBytes(heap_, blocks);
  EXPECT_EQ(blocks, 2);  // a's block, and c's merged with the rest
  HeapFree(heap_, b);
  EXPECT_EQ(FreeBytes(heap_, blocks), whole);
  EXPECT_EQ(blocks, 1);
  EXPECT_EQ(heap_.inUse, 0u);
  EXPECT_GE(heap_.peak, 300u);
}

TEST_F(HeapTest, FirstFitReusesAFreedHole) {
  void* a = HeapAllocate(heap_, 256);
  void* b = HeapAllocate(heap_, 16);
  HeapFree(heap_, a);
  EXPECT_EQ(HeapAllocate(heap_, 200), a);
  HeapFree(heap_, b);
}

TEST_F(HeapTest, NothingWhenNoBlockIsLargeEnough) {
  EXPECT_EQ(HeapAllocate(heap_, 4096), nullptr);
  EXPECT_EQ(HeapAllocate(heap_, ~std::size_t{0}), nullptr);
  void* most = HeapAllocate(heap_, 3000);
  ASSERT_NE(most, nullptr);
  EXPECT_EQ(HeapAllocate(heap_, 2000), nullptr);
  // A region handed over later (the report's reserve) makes room again.
  alignas(16) unsigned char reserve[2048];
  HeapAddRegion(heap_, reserve, sizeof reserve);
  EXPECT_NE(HeapAllocate(heap_, 1500), nullptr);
  HeapFree(heap_, nullptr);
}

}  // namespace
