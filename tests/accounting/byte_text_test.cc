#include "accounting/byte_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

namespace {

TEST(ConvertBytesStringToNumberTest, TextToUnit) {
  struct Case {
    const char* text;
    char unit;
    double want;
  } const cases[] = {
      {"2097152", 'M', 2},
      {"2097152", 'm', 2},
      {"12K", 'K', 12},
      {"1G", 'M', 1024},
      {"1.5M", 'B', 1572864},
      {"abc", 'B', 0},
      {"", 'M', 0},
      {"-5M", 'M', -5.0 / 1048576},
      {"3", 'G', 3.0 / 1073741824},
      {"1099511627776", 'T', 1},
      {"2k", 'B', 2048},
      {"2mK", 'B', 2048},  // K is tested first, anywhere in the text
      {"12abc", 'B', 12},
      {"1e3", 'B', 1000},
      {"inf", 'B', 0},
      {"nan", 'B', 0},
      {"1e999", 'M', 0},
      {"  42", 'x', 42},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(ConvertBytesStringToNumber(c.text, c.unit), c.want)
        << c.text << " to " << c.unit;
  }
  EXPECT_EQ(ConvertBytesStringToNumber(nullptr, 'M'), 0);
  // Long counters round exactly as strtod rounds them.
  for (const char* text : {"9007199254740993", "1234567890123456789", "9999999999999999999",
                           "18446744073709551615", "123456789012345678901234", "0", "007"}) {
    EXPECT_EQ(ConvertBytesStringToNumber(text, 'B'), std::strtod(text, nullptr)) << text;
  }
}

// Counters as whole bytes: plain digits exactly, even past what a double holds; scaled forms to
// the nearest byte; what is no counter is 0.
TEST(CounterBytesTest, CounterTextToWholeBytes) {
  constexpr Bytes kLargest = std::numeric_limits<Bytes>::max();
  struct Case {
    const char* text;
    Bytes want;
  } const cases[] = {
      {"0", 0},
      {"007", 7},
      {"2097152", 2097152},
      {"9007199254740993", 9007199254740993},  // 2^53 + 1, which a double rounds
      {"9223372036854775807", kLargest},
      {"9223372036854775808", kLargest},
      {"9999999999999999999", kLargest},
      {"18446744073709551615", kLargest},
      {"123456789012345678901234", kLargest},
      {"12K", 12288},
      {"1.5M", 1572864},
      {"0.5G", 536870912},
      {"1.3K", 1331},  // 1331.2
      {"1.9K", 1946},  // 1945.6
      {"", 0},
      {"abc", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(counterBytes(c.text), c.want) << c.text;
  }
}

}  // namespace
