#include "dns/query_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(QueryLineTest, ReadsTheWebsiteAndSourceOfEveryForm) {
  const struct {
    std::string line;
    std::string website;
    std::string source;
  } cases[] = {
      {"Apr 25 10:15:32 gateway resolver[812]: query[A] portal.example from 198.51.100.10\n",
       "portal.example", "198.51.100.10"},
      // dnsmasq's own log file with log-queries=extra: serial and address/port before the tag.
      {"Jan  3 07:01:09 dnsmasq[1203]: 14 198.51.100.9/41297 query[AAAA] cdn.portal.example from "
       "198.51.100.9",
       "cdn.portal.example", "198.51.100.9"},
      // Every record type alike; tabs are blanks; what follows the source is not looked at.
      {"Dec\t31\t23:59:59 x query[PTR]\t9.100.51.198.in-addr.arpa\tfrom\t198.51.100.1 extra",
       "9.100.51.198.in-addr.arpa", "198.51.100.1"},
      {"2026-12-15T10:43:59.123456+01:00 router dnsmasq[812]: query[A] a.example from 2001:db8::1",
       "a.example", "2001:db8::1"},
      {"Tue Dec 15 10:43:59 2026 daemon.info dnsmasq[812]: query[A] a.example from 198.51.100.2",
       "a.example", "198.51.100.2"},
      // The tag may stand inside a word; the first one counts.
      {"Apr 1 00:00:00 xquery[A] a.example from 198.51.100.3 query[A] b.example from 1.2.3.4",
       "a.example", "198.51.100.3"},
      // Widths at their limits are kept whole: 99 characters, and the longest IPv6 text.
      {"Apr 1 00:00:00 query[A] " + std::string(99, 'w') +
           " from 0000:0000:0000:0000:0000:ffff:198.051.100.255",
       std::string(99, 'w'), "0000:0000:0000:0000:0000:ffff:198.051.100.255"},
  };
  for (const auto& c : cases) {
    QueryLineFields f;
    ASSERT_EQ(scanQueryLine(c.line, f), QueryLineScan::kQuery) << c.line;
    EXPECT_EQ(f.website, c.website) << c.line;
    EXPECT_EQ(f.source, c.source) << c.line;
  }
}

TEST(QueryLineTest, SkipsLinesItCannotReadWhole) {
  const struct {
    std::string line;
    QueryLineScan expected;
  } cases[] = {
      {"", QueryLineScan::kNotQuery},
      {"Apr 25 10:15:32 gateway resolver[812]: reply portal.example is 198.51.100.4",
       QueryLineScan::kNotQuery},
      {"Apr 25 10:15:32 gateway resolver[812]: Query[A] portal.example from 198.51.100.10",
       QueryLineScan::kNotQuery},
      // Ends after the website, or after "from".
      {"Apr 25 10:15:32 query[A] portal.example", QueryLineScan::kSkipped},
      {"Apr 25 10:15:32 query[A] portal.example from  \n", QueryLineScan::kSkipped},
      {"Apr 25 10:15:32 query[A]", QueryLineScan::kSkipped},
      // Stamps in no known form.
      {"2009-04-25 10:15:32 query[A] a.example from 198.51.100.1", QueryLineScan::kSkipped},
      {"Apr xx 10:15:32 query[A] a.example from 198.51.100.1", QueryLineScan::kSkipped},
      {"query[A] a.example from 198.51.100.1", QueryLineScan::kSkipped},
      {"Apr 25 query[A] a.example from 198.51.100.1", QueryLineScan::kSkipped},
      // Too long for its field: skipped, never cut into another name.
      {"Apr 25 10:15:32 query[A] " + std::string(100, 'w') + " from 198.51.100.1",
       QueryLineScan::kSkipped},
      {"Apr 25 10:15:32 query[A] a.example from " + std::string(46, '1'), QueryLineScan::kSkipped},
      // A byte outside printable ASCII in the website or the source.
      {"Apr 25 10:15:32 query[A] \x1b[2Ja.example from 198.51.100.1", QueryLineScan::kSkipped},
      {"Apr 25 10:15:32 query[A] caf\xc3\xa9.example from 198.51.100.1", QueryLineScan::kSkipped},
      {"Apr 25 10:15:32 query[A] a.example from 198.51.100.1\x7f", QueryLineScan::kSkipped},
  };
  for (const auto& c : cases) {
    QueryLineFields f;
    EXPECT_EQ(scanQueryLine(c.line, f), c.expected) << c.line;
  }
}

TEST(QueryLineTest, SurvivesEveryCutOfARealLine) {
  const std::string line =
      "Apr 25 10:15:32 gateway dnsmasq[812]: query[A] portal.example from 198.51.100.10\n";
  // Runs from 0 up to and including the full size, so both the empty text and the uncut line are
  // tried.
  for (std::size_t n = 0; n <= line.size(); ++n) {
    QueryLineFields f;
    // The view ends at n with no terminator, and the rest of the line still lies behind it in
    // memory. A scan that read past the view would find the address there and report kQuery too
    // early. The address starts at index 67, so 67 characters end in "from " and are refused,
    // while 68 end in "1" and are accepted.
    const QueryLineScan scan = scanQueryLine(std::string_view(line).substr(0, n), f);
    // Complete only once the source address has begun.
    EXPECT_EQ(scan == QueryLineScan::kQuery, n > line.find("198.51")) << n;
  }
}

}  // namespace
