#pragma once

#include <string>

#include "accounting/amounts.h"

#include "reports/report_form.h"

inline constexpr double kBytesPerMegabyte = 1048576.0;

// An amount of bytes as the reports show it: "%.2f MB" in megabytes; with AmountUnits::kAuto in
// the largest of B, KB, MB, GB and TB (powers of 1024) that keeps the figure, as it is printed,
// at 1 or more, so no figure reads "1024.00" below TB: "512 B", "1.50 KB", "3.25 GB". Bytes are
// printed whole ("0 B"); a negative amount is scaled by its size.
std::string amountText(Bytes bytes, AmountUnits units);
