#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

// An amount of traffic, in bytes. Amounts stay whole numbers in this one unit from where they are
// read to where a report formats them; the database keeps them in REAL columns.
using Bytes = std::int64_t;

// A stored or parsed amount to whole bytes, rounded to the nearest; what cannot be a count of
// bytes (not a number) is 0, and an amount beyond the range of Bytes is held at its end.
inline Bytes bytesOf(double amount) {
  if (!(amount == amount)) {
    return 0;
  }
  constexpr double kLimit = 9.2e18;  // below the largest Bytes, which a double cannot hold exactly
  if (amount >= kLimit) {
    return std::numeric_limits<Bytes>::max();
  }
  if (amount <= -kLimit) {
    return std::numeric_limits<Bytes>::min();
  }
  return static_cast<Bytes>(std::llround(amount));
}

// The value a REAL column or an echoed statement holds for an amount.
inline double asStored(Bytes amount) {
  return static_cast<double>(amount);
}

// a + b, held at the ends of the range of Bytes rather than wrapping: counters cut from a damaged
// listing may come close to the largest amount, and sums of them must not overflow.
inline Bytes addBytes(Bytes a, Bytes b) {
  Bytes sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) {
    return b > 0 ? std::numeric_limits<Bytes>::max() : std::numeric_limits<Bytes>::min();
  }
  return sum;
}
