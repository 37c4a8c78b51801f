#include "reading/iptables_auto_stage.h"

#include <gtest/gtest.h>

namespace {

AutoRule rule(bool other, const char* target, RuleDirection direction, Bytes bytes) {
  return AutoRule{other, target, direction, bytes, 20270101, other ? "vellumtap other" : "x"};
}

TEST(IptablesAutoStageTest, AddressRulesSumPerDirectionAndCatchAllsAreOther) {
  using D = RuleDirection;
  // An address with two rules in one direction (one left by hand, say) is summed, as a static
  // host's rules are; every catch-all, of any prefix, is "other".
  const AutoCounters counters = autoCountersOf({
      rule(false, "198.51.100.10", D::kIncoming, 100),
      rule(false, "198.51.100.11", D::kOutgoing, 7),
      rule(false, "198.51.100.10", D::kOutgoing, 20),
      rule(false, "198.51.100.10", D::kIncoming, 5),
      rule(true, "198.51.100.0/24", D::kOutgoing, 1000),
      rule(true, "198.51.100.0/24", D::kIncoming, 3000),
      rule(true, "203.0.113.128/25", D::kIncoming, 40),
  });
  EXPECT_EQ(counters.addresses,
            (ListedCounters{{"198.51.100.10", 105, 20}, {"198.51.100.11", 0, 7}}));
  EXPECT_TRUE(counters.hasCatchAll);
  EXPECT_EQ(counters.other, (HostCounters{"other", 3040, 1000}));
  EXPECT_FALSE(autoCountersOf({rule(false, "198.51.100.10", D::kIncoming, 1)}).hasCatchAll);
}

}  // namespace
