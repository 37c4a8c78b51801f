#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "accounting/amounts.h"

// One row of traffic as reports and writers pass it on: a host's amounts over a range, or over
// one day, in bytes.
struct UsageRow {
  std::string day;  // "YYYY-MM-DD" for a row of one day, else empty
  std::string host;
  Bytes inBytes = 0;
  Bytes outBytes = 0;
  std::string mac = {};  // the host's hardware address where known, else empty
};

// The rows of one day: rows[first, first + count) of rows by day, with their sums.
struct DayGroup {
  std::string day;
  std::size_t first = 0;
  std::size_t count = 0;
  Bytes inBytes = 0;
  Bytes outBytes = 0;
};

// Consecutive rows of the same day as one group each, in the rows' order.
std::vector<DayGroup> groupByDay(const std::vector<UsageRow>& rows);
