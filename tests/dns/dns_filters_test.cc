#include "dns/dns_filters.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(DnsFiltersTest, IgnoreHostsCompareWholeAddresses) {
  char a[] = "198.51.100.1";
  char b[] = "198.51.100.10";
  char upper[] = "GATEWAY.LAN";
  char* list[] = {a, nullptr, upper};
  EXPECT_TRUE(isIgnoredHost("198.51.100.1", list, 3));
  EXPECT_FALSE(isIgnoredHost("198.51.100.10", list, 3));
  EXPECT_TRUE(isIgnoredHost("gateway.lan", list, 3));
  char* second[] = {b};
  EXPECT_TRUE(isIgnoredHost("198.51.100.10", second, 1));
  EXPECT_FALSE(isIgnoredHost("198.51.100.1", second, 1));
  EXPECT_FALSE(isIgnoredHost("198.51.100.1", nullptr, 0));
}

TEST(DnsFiltersTest, IgnoreWebsitesBySuffixPatternOrWholeName) {
  char suffix[] = "*.example";
  char upperSuffix[] = "*.EXAMPLE";
  char whole[] = "PORTAL.EXAMPLE";
  char star[] = "*";
  char empty[] = "";
  const struct {
    std::vector<char*> list;
    const char* website;
    bool ignored;
  } cases[] = {
      {{suffix}, "portal.example", true},
      {{suffix}, "a.portal.example", true},
      {{suffix}, "portal.example.net", false},
      {{suffix}, "cdn.examples.example", true},
      {{suffix}, ".example", true},
      {{suffix}, "example", false},
      {{upperSuffix}, "portal.example", true},
      {{whole}, "portal.example", true},
      {{whole}, "cdn.portal.example", false},
      {{star}, "portal.example", false},
      {{star}, "*", true},
      {{empty}, "portal.example", false},
      {{star, whole}, "portal.example", true},
      {{}, "portal.example", false},
  };
  for (const auto& c : cases) {
    std::vector<char*> list = c.list;
    EXPECT_EQ(isIgnoredWebsite(c.website, list.empty() ? nullptr : list.data(),
                               static_cast<int>(list.size())),
              c.ignored)
        << c.website << " against " << (list.empty() ? "(none)" : list[0]);
  }
}

}  // namespace
