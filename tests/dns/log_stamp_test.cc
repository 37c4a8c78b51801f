/*
 * Checks how the time stamp at the start of a log line is read. Accepted forms are compared field
 * by field, along with the text left over after the stamp; malformed or incomplete ones must give
 * no value at all.
 */
#include "dns/log_stamp.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(LogStampTest, ReadsEachForm) {
  // Year 0 stands for a form that carries no year. The offset is in minutes with its sign, so
  // -05:30 becomes -(5 * 60 + 30) = -330. An offset of 0 means UTC was stated, while nullopt means
  // the line named no zone. Fractions of a second are dropped, and second 60 is accepted.
  const struct {
    std::string line;
    LogStamp expected;
  } cases[] = {
      // Traditional syslog, with the host field and without; dnsmasq's own log file pads the day.
      {"Dec 15 10:43:59 router dnsmasq[812]: x", {0, 12, 15, 10, 43, 59, std::nullopt}},
      {"Dec  5 10:43:59 dnsmasq[812]: x", {0, 12, 5, 10, 43, 59, std::nullopt}},
      {"jan 1 00:00:00\tx", {0, 1, 1, 0, 0, 0, std::nullopt}},
      // RFC 3339 with and without a fraction, and in UTC.
      {"2026-12-15T10:43:59.123456+01:00 router x", {2026, 12, 15, 10, 43, 59, 60}},
      {"2026-12-15T10:43:59-05:30 router x", {2026, 12, 15, 10, 43, 59, -330}},
      {"2026-12-15T10:43:59Z router x", {2026, 12, 15, 10, 43, 59, 0}},
      // journalctl short-iso (and short-iso-precise).
      {"2026-12-15T10:43:59+0100 router x", {2026, 12, 15, 10, 43, 59, 60}},
      {"2026-12-15T10:43:59.5+0000 router x", {2026, 12, 15, 10, 43, 59, 0}},
      // OpenWrt logread.
      {"Tue Dec 15 10:43:59 2026 daemon.info x", {2026, 12, 15, 10, 43, 59, std::nullopt}},
      {"Sat Feb  5 23:59:60 2028 daemon.info x", {2028, 2, 5, 23, 59, 60, std::nullopt}},
  };
  for (const auto& c : cases) {
    std::string_view rest;
    const auto stamp = readLogStamp(c.line, &rest);
    // Has to be an ASSERT, since the lines below dereference the value.
    ASSERT_TRUE(stamp.has_value()) << c.line;
    const LogStamp& e = c.expected;
    EXPECT_EQ(
        std::tie(stamp->year, stamp->month, stamp->day, stamp->hour, stamp->minute, stamp->second),
        std::tie(e.year, e.month, e.day, e.hour, e.minute, e.second))
        << c.line;
    EXPECT_EQ(stamp->offsetMinutes, e.offsetMinutes) << c.line;
    // Every sample line ends in x, so this shows that the remainder reaches the end of the line.
    EXPECT_EQ(rest.back(), 'x') << c.line;
  }
}

TEST(LogStampTest, PassesOverEverythingElse) {
  // Each entry breaks one rule of a form that is otherwise accepted, such as a range, a digit
  // count or a separator. Year 0000 is refused, so a year of 0 in a result can only mean that none
  // was given.
  const char* const lines[] = {
      "",
      "Dec 15 10:43:59",             // nothing after the stamp
      "Dec 15 10:43:59.000 router",  // a fraction in the traditional form
      "Dex 15 10:43:59 router",
      "Dec 0 10:43:59 router",
      "Dec 32 10:43:59 router",
      "Dec 123 10:43:59 router",
      "Dec 15 24:00:00 router",
      "Dec 15 10:60:00 router",
      "Dec 15 1:43:59 router",
      "Tue Dec 15 10:43:59 router",  // logread without its year
      "Tue 15 Dec 10:43:59 2026 router",
      "2026-12-15 10:43:59 router",  // no T
      "2026-12-15T10:43:59 router",  // no zone
      "2026-12-15T10:43:59+1 router",
      "2026-12-15T10:43:59+01:0 router",
      "2026-12-15T10:43:59.+01:00 router",
      "2026-13-15T10:43:59Z router",
      "2026-12-15T10:43:59+24:00 router",
      "26-12-15T10:43:59Z router",
      "0000-12-15T10:43:59Z router",
      "Tue Dec 15 10:43:59 0000 router",
  };
  for (const char* line : lines) {
    EXPECT_FALSE(readLogStamp(line).has_value()) << line;
  }
}

}  // namespace
