#include "accounting/usage_row.h"

#include <gtest/gtest.h>

namespace {

TEST(GroupByDayTest, ConsecutiveRowsOfADayFormOneGroupWithItsSums) {
  const std::vector<UsageRow> rows = {
      {"2009-05-10", "a", 1, 2}, {"2009-05-10", "b", 3, 4}, {"2009-05-11", "a", 5, 6}};
  const std::vector<DayGroup> groups = groupByDay(rows);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].day, "2009-05-10");
  EXPECT_EQ(groups[0].first, 0u);
  EXPECT_EQ(groups[0].count, 2u);
  EXPECT_EQ(groups[0].inBytes, 4);
  EXPECT_EQ(groups[0].outBytes, 6);
  EXPECT_EQ(groups[1].first, 2u);
  EXPECT_EQ(groups[1].count, 1u);
  EXPECT_TRUE(groupByDay({}).empty());
}

}  // namespace
