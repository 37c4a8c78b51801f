#include "dns/query_time.h"

#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>

#include "dates/date_values.h"
#include "dns/log_stamp.h"
#include "support/capture.h"

namespace {

std::string localText(std::time_t t) {
  char text[32];
  std::tm local{};
  localtime_r(&t, &local);
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

std::optional<std::string> convert(QueryTimes& times, const char* line) {
  const auto stamp = readLogStamp(line);
  if (!stamp) {
    return "(no stamp)";
  }
  const auto converted = times.convert(*stamp);
  if (!converted) {
    return std::nullopt;
  }
  EXPECT_EQ(localText(converted->dayStart).substr(0, 10), localText(converted->time).substr(0, 10));
  EXPECT_EQ(localText(converted->dayStart).substr(11), "00:00:00");
  return localText(converted->time);
}

TEST(QueryTimesTest, ConvertsZoneOffsetsToLocalTime) {
  ScopedTimeZone zone("Europe/Berlin");
  QueryTimes times(getDateTimeValueFromString("2026-12-20 12:00:00"));
  EXPECT_EQ(convert(times, "2026-12-15T10:43:59.9+01:00 x"), "2026-12-15 10:43:59");
  EXPECT_EQ(convert(times, "2026-12-15T09:43:59Z x"), "2026-12-15 10:43:59");
  EXPECT_EQ(convert(times, "2026-12-15T04:13:59-0530 x"), "2026-12-15 10:43:59");
  // Summer time here; and an offset that moves the query to the next local day.
  EXPECT_EQ(convert(times, "2026-07-01T10:00:00Z x"), "2026-07-01 12:00:00");
  EXPECT_EQ(convert(times, "2026-12-31T23:30:00Z x"), "2027-01-01 00:30:00");
  // Local forms keep their clock time, on either side of a change of summer time.
  EXPECT_EQ(convert(times, "Tue Mar 29 01:59:59 2026 x"), "2026-03-29 01:59:59");
  EXPECT_EQ(convert(times, "Tue Mar 29 03:00:00 2026 x"), "2026-03-29 03:00:00");
  EXPECT_EQ(convert(times, "Oct 25 23:00:00 x"), "2026-10-25 23:00:00");
  // Dates that do not exist.
  EXPECT_EQ(convert(times, "Feb 30 10:00:00 x"), std::nullopt);
  EXPECT_EQ(convert(times, "Thu Feb 29 10:00:00 2027 x"), std::nullopt);
  EXPECT_EQ(convert(times, "2028-02-29T10:00:00Z x"), "2028-02-29 11:00:00");
}

TEST(QueryTimesTest, AYearlessDateMoreThanADayAheadBelongsToThePreviousYear) {
  ScopedTimeZone zone("UTC");
  const struct {
    const char* now;
    const char* line;
    const char* expected;
  } cases[] = {
      // Imported ten minutes into the new year: last night's lines are last year's.
      {"2027-01-01 00:10:00", "Dec 31 23:58:00 x", "2026-12-31 23:58:00"},
      {"2027-01-01 00:10:00", "Jan  1 00:05:00 x", "2027-01-01 00:05:00"},
      // A day ahead is still this year (a router clock a little ahead, a zone to the east).
      {"2027-01-01 00:10:00", "Jan  2 00:10:00 x", "2027-01-02 00:10:00"},
      {"2027-01-01 00:10:00", "Jan  2 00:10:01 x", "2026-01-02 00:10:01"},
      {"2026-06-15 12:00:00", "Jun 16 12:00:01 x", "2025-06-16 12:00:01"},
      {"2026-06-15 12:00:00", "Jun 15 08:00:00 x", "2026-06-15 08:00:00"},
      // On 31 December every date is this year's.
      {"2026-12-31 12:00:00", "Dec 31 23:59:59 x", "2026-12-31 23:59:59"},
      {"2026-12-31 12:00:00", "Jan  1 00:00:00 x", "2026-01-01 00:00:00"},
      // 29 February: read in a leap year, early the next year, and in a common year's March.
      {"2028-03-01 08:00:00", "Feb 29 10:00:00 x", "2028-02-29 10:00:00"},
      {"2029-01-01 00:00:00", "Feb 29 10:00:00 x", "2028-02-29 10:00:00"},
      {"2027-03-01 00:00:00", "Feb 29 10:00:00 x", nullptr},
  };
  for (const auto& c : cases) {
    QueryTimes times(getDateTimeValueFromString(c.now));
    const auto got = convert(times, c.line);
    if (c.expected == nullptr) {
      EXPECT_EQ(got, std::nullopt) << c.now << " " << c.line;
    } else {
      EXPECT_EQ(got, c.expected) << c.now << " " << c.line;
    }
  }
}

}  // namespace
