#include "support/dos/wide_division.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

TEST(WideDivision, UnsignedAgreesWithTheCompiler) {
  const std::uint64_t numbers[] = {0,
                                   1,
                                   2,
                                   3,
                                   7,
                                   10,
                                   18,
                                   0x1800B0,
                                   0xFFFFFFFFu,
                                   0x100000000u,
                                   0x123456789ABCDEFu,
                                   std::numeric_limits<std::uint64_t>::max()};
  for (const std::uint64_t dividend : numbers) {
    for (const std::uint64_t divisor : numbers) {
      if (divisor == 0) continue;
      SCOPED_TRACE(std::to_string(dividend) + " / " + std::to_string(divisor));
      std::uint64_t remainder = 99;
      EXPECT_EQ(DivideUnsigned64(dividend, divisor, &remainder), dividend / divisor);
      EXPECT_EQ(remainder, dividend % divisor);
      EXPECT_EQ(DivideUnsigned64(dividend, divisor, nullptr), dividend / divisor);
    }
  }
}

TEST(WideDivision, SignedTruncatesTowardZero) {
  const std::int64_t numbers[] = {0,
                                  1,
                                  -1,
                                  7,
                                  -7,
                                  2,
                                  -2,
                                  182065,
                                  -10000,
                                  0x7FFFFFFFFFFFFFFF,
                                  std::numeric_limits<std::int64_t>::min() + 1};
  for (const std::int64_t dividend : numbers) {
    for (const std::int64_t divisor : numbers) {
      if (divisor == 0) continue;
      SCOPED_TRACE(std::to_string(dividend) + " / " + std::to_string(divisor));
      std::int64_t remainder = 99;
      EXPECT_EQ(DivideSigned64(dividend, divisor, &remainder), dividend / divisor);
      EXPECT_EQ(remainder, dividend % divisor);
    }
  }
}

}  // namespace
