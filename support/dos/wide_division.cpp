#include "support/dos/wide_division.h"

std::uint64_t DivideUnsigned64(std::uint64_t dividend, std::uint64_t divisor,
                               std::uint64_t* remainder) {
  // Shift and subtract, a bit at a time: nothing here may need a division itself.
  std::uint64_t quotient = 0;
  std::uint64_t rest = 0;
  for (int bit = 63; bit >= 0; --bit) {
    rest = (rest << 1) | ((dividend >> bit) & 1);
    if (rest >= divisor) {
      rest -= divisor;
      quotient |= std::uint64_t{1} << bit;
    }
  }
  if (remainder != nullptr) *remainder = rest;
  return quotient;
}

std::int64_t DivideSigned64(std::int64_t dividend, std::int64_t divisor, std::int64_t* remainder) {
  const std::uint64_t magnitude = dividend < 0 ? 0 - static_cast<std::uint64_t>(dividend)
                                               : static_cast<std::uint64_t>(dividend);
  const std::uint64_t by =
      divisor < 0 ? 0 - static_cast<std::uint64_t>(divisor) : static_cast<std::uint64_t>(divisor);
  std::uint64_t rest = 0;
  const std::uint64_t quotient = DivideUnsigned64(magnitude, by, &rest);
  if (remainder != nullptr) {
    *remainder = static_cast<std::int64_t>(dividend < 0 ? 0 - rest : rest);
  }
  return static_cast<std::int64_t>((dividend < 0) != (divisor < 0) ? 0 - quotient : quotient);
}
