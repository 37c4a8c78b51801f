#include "accounting/usage_row.h"

std::vector<DayGroup> groupByDay(const std::vector<UsageRow>& rows) {
  std::vector<DayGroup> groups;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (groups.empty() || groups.back().day != rows[i].day) {
      groups.push_back(DayGroup{rows[i].day, i, 0, 0, 0});
    }
    DayGroup& group = groups.back();
    ++group.count;
    group.inBytes += rows[i].inBytes;
    group.outBytes += rows[i].outBytes;
  }
  return groups;
}
