/*
 * Checks the conversions between date text, numeric dates such as 20090425 and local time. Results
 * depend on the process time zone and, for dates without a year, on the current time, so tests set
 * a zone with ScopedTimeZone and pin the clock before they convert. Bad input is reported on
 * stderr and still gives a value, so many cases check both.
 */
#include "dates/date_values.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "platform/clock.h"
#include "support/capture.h"

namespace {

// Zones with and without summer time, east and west of Greenwich.
constexpr const char* kZones[] = {"UTC", "Europe/Berlin", "Asia/Tokyo", "America/Los_Angeles"};

// Builds the expected times. timegm ignores the local zone, so these values stay the same
// whichever zone a test has set.
std::time_t utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return timegm(&t);
}

struct LocalFields {
  int year, month, day, hour, minute, second;
  bool operator==(const LocalFields&) const = default;
};

// Splits a time by the zone in force at the call, so the ScopedTimeZone of the test must still be
// alive.
LocalFields localFieldsOf(std::time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
          local.tm_hour,        local.tm_min,     local.tm_sec};
}

// Holds the clock at one moment for a scope. The destructor lets it run again even when a test
// leaves early, so the moment does not leak into later tests. It clears the pin and does not bring
// back an earlier one, so pins must not be nested.
class ClockPin {
 public:
  explicit ClockPin(std::time_t now) { pinClockForTesting(now); }
  ~ClockPin() { pinClockForTesting(std::nullopt); }
};

// Fields out of range carry over: 30 February becomes 2 March in 2009 and 1 March in the leap year
// 2008, and month 0 of 2009 is December 2008. On 28 March 2010 the time 02:30 does not exist in
// Berlin, yet the day must come out right.
TEST(GetDateValueTest, CalendarDayInEveryZone) {
  struct Case {
    const char* text;
    DateValue want;
  } const cases[] = {
      {"2009-04-25", 20090425},       {"2009-04-25 19:45:07", 20090425},
      {"2009-02-30", 20090302},       {"2008-02-30", 20080301},
      {"1970-01-01", 19700101},       {"1969-12-31 23:59:59", 19691231},
      {"2010-03-28 02:30", 20100328}, {"2009-12-32", 20100101},
      {"2009-00-10", 20081210},
  };
  for (const char* zone : kZones) {
    ScopedTimeZone tz(zone);
    for (const Case& c : cases) {
      // A new capture for each case ties any message to the text that caused it.
      FdCapture err(STDERR_FILENO);
      EXPECT_EQ(getDateValue(c.text), c.want) << c.text << " in " << zone;
      EXPECT_EQ(err.text(), "") << c.text << " in " << zone;
    }
  }
}

TEST(GetDateValueTest, TextWithoutSeparatorsIsReportedAndReadByPosition) {
  ScopedTimeZone tz("Europe/Berlin");
  FdCapture err(STDERR_FILENO);
  // The reader expects separators, so it takes "42" from the sixth and seventh characters and
  // finds nothing left for the day. Month 42 counted from 2009 is June 2012, and day 0 of June is
  // 31 May.
  EXPECT_EQ(getDateValue("20090425"), 20120531u);  // year 2009, month 42, day 0
  EXPECT_EQ(err.text().rfind("In [getDateTimeValueFromString] Invalid date(s) specified "
                             "base_date [20090425]\n",
                             0),
            0u);
}

TEST(GetDateTimeValueFromStringTest, LocalTimeOfTheWrittenFields) {
  struct Case {
    const char* zone;
    const char* text;
    std::time_t want;
  } const cases[] = {
      {"UTC", "2009-04-25 19:45", utc(2009, 4, 25, 19, 45)},
      {"UTC", "2009-04-25 19:45:30", utc(2009, 4, 25, 19, 45, 30)},
      {"UTC", "2009-04-25", utc(2009, 4, 25)},
      {"Europe/Berlin", "2009-04-25 19:45", utc(2009, 4, 25, 17, 45)},  // summer time
      {"Europe/Berlin", "2009-01-25 19:45", utc(2009, 1, 25, 18, 45)},  // winter time
      {"Asia/Tokyo", "2009-04-25 19:45:07", utc(2009, 4, 25, 10, 45, 7)},
  };
  for (const Case& c : cases) {
    ScopedTimeZone tz(c.zone);
    EXPECT_EQ(getDateTimeValueFromString(c.text), c.want) << c.text << " in " << c.zone;
  }
}

TEST(GetDateTimeValueFromStringTest, NegativeTimeIsReportedAndReturned) {
  ScopedTimeZone tz("Asia/Tokyo");
  FdCapture err(STDERR_FILENO);
  // Midnight in Tokyo is nine hours ahead of the same time in UTC, hence -32400. The value is
  // reported as invalid but still returned unchanged.
  EXPECT_EQ(getDateTimeValueFromString("1970-01-01 00:00"), -9 * 3600);
  EXPECT_NE(err.text().find("[getDateTimeValueFromString] Invalid date conversion value "
                            "specified, returned: [-32400]"),
            std::string::npos);
}

// One day back gives 0, not -1, while two days back give -2. The steps over late March and late
// October cross clock changes in Berlin: the two days from 27 March 2010 last 47 hours, and
// dividing seconds by 86400 would yield 1. Month 13 of 2009 is read as January 2010, 275 days on.
TEST(GetDayIndexTest, CalendarDaysFromTheBase) {
  struct Case {
    DateValue base, current;
    int want;
  } const cases[] = {
      {20090425, 20090425, 0},  {20090425, 20090426, 1},  {20090425, 20090424, 0},
      {20090425, 20090423, -2}, {20090425, 20090725, 91}, {20081231, 20090101, 1},
      {20080228, 20080301, 2},  {20090228, 20090301, 1},  {20091231, 20090101, -364},
      {20100327, 20100329, 2},  {20101030, 20101101, 2},  {20090425, 20091325, 275},
  };
  for (const char* zone : kZones) {
    ScopedTimeZone tz(zone);
    for (const Case& c : cases) {
      EXPECT_EQ(GetDayIndex(c.base, c.current), c.want)
          << c.base << " to " << c.current << " in " << zone;
    }
  }
}

// Values with fewer than eight digits are reported under the name of the argument at fault. Both
// being zero is the exception, giving index 0 without a message.
TEST(GetDayIndexTest, ShortDateValuesAreReported) {
  struct Case {
    DateValue base, current;
    const char* report;
  } const cases[] = {
      {0, 20090425, "In [GetDayIndex] Invalid date(s) specified szBase [0]\n"},
      {20090425, 1234567, "In [GetDayIndex] Invalid date(s) specified szCurrent [1234567]\n"},
  };
  for (const Case& c : cases) {
    FdCapture err(STDERR_FILENO);
    GetDayIndex(c.base, c.current);
    EXPECT_EQ(err.text().rfind(c.report, 0), 0u) << c.report;
  }
  FdCapture err(STDERR_FILENO);
  EXPECT_EQ(GetDayIndex(0, 0), 0);
  EXPECT_EQ(err.text(), "");
}

// The year comes from the pinned clock, and a null time means midnight. An unknown month falls
// back to January, so "April" 25 gives 25 January. Days outside 1 to 31 are reported and still
// carried over: 32 April is 2 May, and 0 April is 31 March.
TEST(GetDateTimeValueTest, MonthDayAndTimeOfTheCurrentYear) {
  ScopedTimeZone tz("UTC");
  ClockPin pin(utc(2010, 11, 26, 12));
  struct Case {
    const char* month;
    int day;
    const char* time;
    std::time_t want;
    const char* report;  // start of the stderr text, or "" for none
  } const cases[] = {
      {"Apr", 25, "19:45:07", utc(2010, 4, 25, 19, 45, 7), ""},
      {"apr", 25, nullptr, utc(2010, 4, 25), ""},
      {"APR", 25, nullptr, utc(2010, 4, 25), ""},
      {"Feb", 31, nullptr, utc(2010, 3, 3), ""},
      {"Dec", 31, "23:59:59", utc(2010, 12, 31, 23, 59, 59), ""},
      {"April", 25, nullptr, utc(2010, 1, 25),
       "[getDateTimeValue] Invalid date conversion value specified, returned NULL for now : "},
      {"Ap", 25, nullptr, utc(2010, 1, 25), "In [getDateTimeValue] Invalid date specified pMonth"},
      {"Apr", 32, nullptr, utc(2010, 5, 2),
       "In [getDateTimeValue] Invalid date specified dayOfMonth [32]"},
      {"Apr", 0, nullptr, utc(2010, 3, 31),
       "In [getDateTimeValue] Invalid date specified dayOfMonth [0]"},
  };
  for (const Case& c : cases) {
    FdCapture err(STDERR_FILENO);
    EXPECT_EQ(getDateTimeValue(c.month, c.day, c.time), c.want) << c.month << " " << c.day;
    EXPECT_EQ(err.text().rfind(c.report, 0), 0u) << c.month << " " << c.day;
  }
}

// February has 29 days in 2012, so the 31st lands on 2 March, one day earlier than in the 2010
// case above.
TEST(GetDateTimeValueTest, LeapYearComesFromTheCurrentYear) {
  ScopedTimeZone tz("UTC");
  ClockPin pin(utc(2012, 1, 1));
  EXPECT_EQ(getDateTimeValue("Feb", 31, nullptr), utc(2012, 3, 2));
}

// The written time stays the written time in either season, whichever season it is now.
TEST(GetDateTimeValueTest, SummerTimeIsLeftToTheCalendar) {
  ScopedTimeZone tz("Europe/Berlin");
  // One moment in summer and one in winter, each tried with a January and a July date. Using the
  // summer time setting of the current moment would shift one of the two dates by an hour.
  for (const std::time_t now : {utc(2010, 7, 1, 12), utc(2010, 1, 15, 12)}) {
    ClockPin pin(now);
    EXPECT_EQ(localFieldsOf(getDateTimeValue("Jan", 5, nullptr)),
              (LocalFields{2010, 1, 5, 0, 0, 0}));
    EXPECT_EQ(localFieldsOf(getDateTimeValue("Jul", 5, "23:30:00")),
              (LocalFields{2010, 7, 5, 23, 30, 0}));
  }
}

// Weekdays count from Sunday as 0 and days of the year from 0, as in std::tm. Moving must go by
// calendar days: 31 October 2010 lasts 25 hours in Berlin, so adding 24 hours to its midnight
// would stop at 23:00 on the same day.
TEST(ModifyDateValueByDaysTest, LocalMidnightOfTheMovedDate) {
  struct Case {
    DateValue base;
    int days;
    int year, month, day, wday, yday;
  } const cases[] = {
      {20081231, 1, 2009, 1, 1, 4, 0},    {20090301, -1, 2009, 2, 28, 6, 58},
      {20090425, 0, 2009, 4, 25, 6, 114}, {20080301, -1, 2008, 2, 29, 5, 59},
      {20100327, 1, 2010, 3, 28, 0, 86},  {20101031, 1, 2010, 11, 1, 1, 304},
      {19700102, -1, 1970, 1, 1, 4, 0},   {20090425, 366, 2010, 4, 26, 1, 115},
  };
  for (const char* zone : kZones) {
    ScopedTimeZone tz(zone);
    for (const Case& c : cases) {
      const std::tm t = modifyDateValueByDays(c.base, c.days);
      const std::string what = std::to_string(c.base) + "+" + std::to_string(c.days) + " " + zone;
      EXPECT_EQ(t.tm_year + 1900, c.year) << what;
      EXPECT_EQ(t.tm_mon + 1, c.month) << what;
      EXPECT_EQ(t.tm_mday, c.day) << what;
      // None of the three can be negative in a valid time, so a sum of 0 means each of them is 0.
      EXPECT_EQ(t.tm_hour + t.tm_min + t.tm_sec, 0) << what;
      EXPECT_EQ(t.tm_wday, c.wday) << what;
      EXPECT_EQ(t.tm_yday, c.yday) << what;
    }
  }
}

// Summer time begins on 28 March 2010, between the two results. The flag must belong to the day
// reached, not to the day the count started from.
TEST(ModifyDateValueByDaysTest, SummerTimeFlagOfTheDay) {
  ScopedTimeZone tz("Europe/Berlin");
  EXPECT_EQ(modifyDateValueByDays(20100327, 0).tm_isdst, 0);
  EXPECT_EQ(modifyDateValueByDays(20100327, 2).tm_isdst, 1);
}

}  // namespace
