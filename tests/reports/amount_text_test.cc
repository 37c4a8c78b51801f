/*
 * Checks how a byte count becomes printed text, once with the unit fixed at megabytes and once
 * with the unit chosen from the size. Units step by 1024 and figures carry two decimals, except
 * plain bytes, which print whole.
 */
#include "reports/amount_text.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(AmountTextTest, MegabytesKeepTheReportsFormat) {
  EXPECT_EQ(amountText(0, AmountUnits::kMegabytes), "0.00 MB");
  EXPECT_EQ(amountText(204472320, AmountUnits::kMegabytes), "195.00 MB");
  // 131072 bytes are exactly 0.125 MB; the tie goes to the even digit, giving 0.12 and not 0.13.
  EXPECT_EQ(amountText(131072, AmountUnits::kMegabytes), "0.12 MB");
  EXPECT_EQ(amountText(Bytes{5} * 1024 * 1024 * 1024 * 1024, AmountUnits::kMegabytes),
            "5242880.00 MB");
}

// Each amount in the unit that keeps the printed figure from 1 to below 1024.
TEST(AmountTextTest, AutoUnitsKeepTheFigureBetweenOneAnd1024) {
  constexpr Bytes KB = 1024;
  constexpr Bytes MB = KB * 1024;
  constexpr Bytes GB = MB * 1024;
  constexpr Bytes TB = GB * 1024;
  const struct {
    Bytes bytes;
    const char* expected;
  } cases[] = {
      {0, "0 B"},
      {1, "1 B"},
      {1023, "1023 B"},
      {1024, "1.00 KB"},
      {1536, "1.50 KB"},
      {MB - 1, "1.00 MB"},  // 1023.999 KB would print as 1024.00 KB
      {MB - 6, "1023.99 KB"},
      {195 * MB, "195.00 MB"},
      {GB + GB / 2, "1.50 GB"},
      {GB - 1, "1.00 GB"},
      {3 * TB + TB / 4, "3.25 TB"},
      {2048 * TB, "2048.00 TB"},  // no unit above TB
      {-2048, "-2.00 KB"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(amountText(c.bytes, AmountUnits::kAuto), c.expected) << c.bytes;
  }
}

}  // namespace
