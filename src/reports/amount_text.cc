/*
 * Turns a byte count into report text, as fixed megabytes or in a unit found by dividing by 1024
 * until the printed figure fits.
 */
#include "reports/amount_text.h"

#include <array>
#include <cmath>
#include <cstdio>

namespace {

constexpr std::array<const char*, 5> kUnits = {"B", "KB", "MB", "GB", "TB"};

std::string printed(const char* format, double figure, const char* unit) {
  char text[64];
  std::snprintf(text, sizeof text, format, figure, unit);
  return text;
}

// The figure as "%.2f" rounds it: 1023.996 KB is printed "1024.00", which belongs to the next
// unit up.
double roundedToCents(double figure) {
  return std::round(figure * 100.0) / 100.0;
}

}  // namespace

std::string amountText(Bytes amount, AmountUnits units) {
  const auto bytes = static_cast<double>(amount);
  if (units == AmountUnits::kMegabytes) {
    return printed("%.2f %s", bytes / kBytesPerMegabyte, "MB");
  }
  if (!(std::fabs(bytes) >= 1024.0)) {
    return printed("%.0f %s", bytes, kUnits[0]);
  }
  std::size_t unit = 1;
  double figure = bytes / 1024.0;
  // The rounded figure decides: 1048572 bytes are 1023.996 KB, which would print as 1024.00, so
  // one more division gives "1.00 MB". TB is the last unit, however large its figure grows.
  while (unit + 1 < kUnits.size() && std::fabs(roundedToCents(figure)) >= 1024.0) {
    figure /= 1024.0;
    ++unit;
  }
  return printed("%.2f %s", figure, kUnits[unit]);
}
