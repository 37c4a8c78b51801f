#include "cli/date_keywords.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cli/parameters.h"
#include "clock_fixture.h"
#include "support/capture.h"

namespace {

struct KeywordCase {
  std::string filter;
  int bNeedSeparators;
  std::string expected;
};

// The function rewrites its argument in place, so it gets a writable copy in a buffer of full
// parameter size.
std::string resolve(const std::string& filter, int bNeedSeparators) {
  char buffer[kParameterBufferSize];
  snprintf(buffer, sizeof buffer, "%s", filter.c_str());
  ProcessSpecialDateParameter(buffer, bNeedSeparators);
  return buffer;
}

// The caller must already hold the pin for zone; here the name just labels failures.
void expectAll(const std::vector<KeywordCase>& cases, const char* zone) {
  for (const KeywordCase& c : cases) {
    FdCapture err(STDERR_FILENO);
    const std::string got = resolve(c.filter, c.bNeedSeparators);
    EXPECT_EQ(got, c.expected) << "[" << c.filter << "] in " << zone;
    EXPECT_EQ(err.text(), "") << "[" << c.filter << "] in " << zone;
  }
}

// 26 November 2010, as seen in a zone without and a zone with summer time.
TEST(DateKeywordTest, KeywordsRelativeToToday) {
  // today-60 goes back 26 days to 31 October, 31 more to 30 September and 3 more to the 27th. In
  // today--5 the number is -5, and subtracting it moves on to 1 December. A bw_startday up to
  // today's 26 stays in November, 27 falls back to October, and 0 is the day before 1 November.
  const std::vector<KeywordCase> cases = {
      {"", 0, "20101126"},
      {"", 1, "2010-11-26"},
      {"today", 0, "20101126"},
      {"today-30", 0, "20101027"},
      {"today-0", 0, "20101126"},
      {"today-", 0, "20101126"},
      {"today+5", 0, "20101126"},
      {"today--5", 0, "20101201"},
      {"today-400", 0, "20091022"},
      {"today-20000", 0, "19560223"},
      {"today-734101", 1, "0001-01-01"},
      {"Today-3", 0, "Today-3"},
      {"xtoday-3", 0, "20101123"},
      {"x-today-3", 0, "20101126"},
      {"today-60", 1, "2010-09-27"},
      {"bw_startday=15", 0, "20101115"},
      {"BW_STARTDAY=26", 0, "20101126"},
      {"bw_startday=27", 0, "20101027"},
      {"bw_startday=0", 0, "20101031"},
      {"bw_startday=", 1, "2010-10-31"},
      {"xbw_startday=15", 0, "xbw_startday=15"},
      {"20090425", 0, "20090425"},
      {"20090511 22:15", 0, "20090511 22:15"},
  };
  for (const char* zone : {"UTC", "Europe/Berlin", "America/New_York"}) {
    PinnedLocalTime now(zone, 2010, 11, 26, 12, 0);
    expectAll(cases, zone);
  }
}

TEST(DateKeywordTest, MonthlyStartCrossesMonthAndYearEnds) {
  {
    PinnedLocalTime now("Europe/Berlin", 2011, 1, 10, 9, 0);
    expectAll({{"bw_startday=15", 0, "20101215"}, {"bw_startday=10", 0, "20110110"}},
              "Europe/Berlin");
  }
  {
    PinnedLocalTime now("UTC", 2010, 5, 10, 9, 0);
    // April has no 31st: its period starts on its last day.
    expectAll({{"bw_startday=31", 0, "20100430"}, {"bw_startday=-1", 0, "20100429"}}, "UTC");
  }
}

// A start day past the end of a month stands for that month's last day; it once ran on into the
// next month, so that bw_startday=30 in March started on 2 March.
TEST(DateKeywordTest, MonthlyStartBeyondAShortMonthIsItsLastDay) {
  struct Case {
    int year, month, day;
    const char* filter;
    const char* expected;
  };
  const Case cases[] = {
      {2026, 3, 10, "bw_startday=30", "20260228"}, {2024, 3, 10, "bw_startday=30", "20240229"},
      {2026, 3, 31, "bw_startday=30", "20260330"}, {2026, 2, 28, "bw_startday=30", "20260228"},
      {2026, 2, 27, "bw_startday=30", "20260130"}, {2026, 4, 30, "bw_startday=31", "20260430"},
      {2026, 5, 1, "bw_startday=31", "20260430"},  {2026, 1, 15, "bw_startday=31", "20251231"},
  };
  for (const Case& c : cases) {
    PinnedLocalTime now("UTC", c.year, c.month, c.day, 12, 0);
    EXPECT_EQ(resolve(c.filter, 0), c.expected)
        << c.filter << " on " << c.year << "-" << c.month << "-" << c.day;
  }
}

// The billing period before the current one, and calendar months; a start day beyond a month's
// end stands for that month's last day, as with bw_startday=.
TEST(DateKeywordTest, LastPeriodAndMonthKeywords) {
  struct Case {
    int year, month, day;
    const char* filter;
    DateBound bound;
    const char* expected;
  };
  const DateBound S = DateBound::kStart;
  const DateBound E = DateBound::kEnd;
  const Case cases[] = {
      {2026, 3, 10, "lastperiod=5", S, "20260205"},
      {2026, 3, 10, "lastperiodend=5", E, "20260304"},
      {2026, 3, 5, "lastperiod=5", S, "20260205"},  // the period starting today is current
      {2026, 3, 4, "lastperiod=5", S, "20260105"},
      {2026, 3, 4, "lastperiodend=5", E, "20260204"},
      {2026, 3, 10, "lastperiod=1", S, "20260201"},
      {2026, 3, 10, "lastperiodend=1", E, "20260228"},
      // Current period from 28 February (no 31st), the one before from 31 January.
      {2026, 3, 10, "lastperiod=31", S, "20260131"},
      {2026, 3, 10, "lastperiodend=31", E, "20260227"},
      {2026, 3, 31, "lastperiod=31", S, "20260228"},
      {2026, 3, 31, "lastperiodend=31", E, "20260330"},
      {2024, 3, 30, "lastperiod=30", S, "20240229"},  // leap year
      {2026, 1, 15, "lastperiod=20", S, "20251120"},
      {2026, 1, 15, "lastperiodend=20", E, "20251219"},
      {2026, 3, 10, "thismonth", S, "20260301"},
      {2026, 3, 10, "thismonth", E, "20260331"},
      {2026, 3, 10, "lastmonth", S, "20260201"},
      {2026, 3, 10, "lastmonth", E, "20260228"},
      {2024, 3, 1, "lastmonth", E, "20240229"},
      {2026, 1, 31, "lastmonth", S, "20251201"},
      {2026, 1, 31, "lastmonth", E, "20251231"},
      {2026, 12, 31, "thismonth", E, "20261231"},
      // Case-sensitive, whole words: anything else is left for the date check to refuse.
      {2026, 3, 10, "ThisMonth", S, "ThisMonth"},
      {2026, 3, 10, "LASTPERIOD=5", S, "LASTPERIOD=5"},
      {2026, 3, 10, "lastmonths", S, "lastmonths"},
      {2026, 3, 10, "thismonth-1", S, "thismonth-1"},
  };
  for (const Case& c : cases) {
    PinnedLocalTime now("Europe/Berlin", c.year, c.month, c.day, 0, 30);
    EXPECT_EQ(resolveDateKeywords(c.filter, false, c.bound), c.expected)
        << c.filter << " on " << c.year << "-" << c.month << "-" << c.day;
  }
  PinnedLocalTime now("UTC", 2026, 3, 10, 12, 0);
  EXPECT_EQ(resolveDateKeywords("lastmonth", true, DateBound::kEnd), "2026-02-28");
}

TEST(DateKeywordTest, PeriodKeywordsTakeOneOrTwoDigits) {
  const struct {
    const char* filter;
    const char* keyword;
    int day;
  } cases[] = {
      {"bw_startday=7", "bw_startday=", 7},
      {"BW_StartDay=17", "bw_startday=", 17},
      {"lastperiod=31", "lastperiod=", 31},
      {"lastperiodend=1", "lastperiodend=", 1},
      {"lastperiod=", "lastperiod=", 0},
      {"lastperiod=-3", "lastperiod=", 0},
      {"lastperiodend=123", "lastperiodend=", 0},
      {"lastperiod=5x", "lastperiod=", 0},
      {"Lastperiod=5", "", -1},
      {"thismonth", "", -1},
      {"20260301", "", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(periodKeyword(c.filter), c.keyword) << c.filter;
    EXPECT_EQ(monthlyStartDay(c.filter), c.day) << c.filter;
  }
}

TEST(DateKeywordTest, SummerTimeChangesNeverMoveADay) {
  {
    // Half an hour after the night of 28 March 2010, when Berlin lost an hour.
    PinnedLocalTime now("Europe/Berlin", 2010, 3, 29, 0, 30);
    // 28 March had 23 hours, so 24 hours before 00:30 would be 23:30 on the 27th, one day too far.
    expectAll({{"today", 0, "20100329"}, {"today-1", 0, "20100328"}, {"today-2", 0, "20100327"}},
              "Europe/Berlin");
  }
  {
    // Late on the day Berlin went back to winter time; UTC is still the same day.
    PinnedLocalTime now("Europe/Berlin", 2010, 10, 31, 23, 30);
    // 31 October had 25 hours, so 24 hours before 23:30 would still be the 31st.
    expectAll({{"today", 0, "20101031"}, {"today-1", 1, "2010-10-30"}, {"today--1", 0, "20101101"}},
              "Europe/Berlin");
  }
  {
    // Local evening in New York is already the next day in UTC: the local date counts.
    PinnedLocalTime now("America/New_York", 2010, 11, 26, 23, 30);
    expectAll({{"", 0, "20101126"}, {"today-1", 0, "20101125"}}, "America/New_York");
  }
}

TEST(DateKeywordTest, DatesOutsideFourDigitYearsLeaveTheFilterAndReport) {
  PinnedLocalTime now("UTC", 2010, 11, 26, 12, 0);
  for (const std::string filter : {"today-734102", "today-2147483647", "today--3000000"}) {
    FdCapture err(STDERR_FILENO);
    EXPECT_EQ(resolve(filter, 0), filter);
    EXPECT_EQ(err.text().rfind("Invalid logfilter specified [" + filter + "] returned: [", 0), 0u)
        << err.text();
  }
}

TEST(DateKeywordTest, ReportOfALongFilterIsCutToItsBuffer) {
  PinnedLocalTime now("UTC", 2010, 11, 26, 12, 0);
  const std::string filter = "today-99999999" + std::string(900, 'x');
  FdCapture err(STDERR_FILENO);
  EXPECT_EQ(resolve(filter, 0), filter);
  const std::string text = err.text();
  // 99 characters of message and the line end: no system error belongs to it.
  EXPECT_EQ(text.size(), 100u) << text;
  EXPECT_EQ(text.back(), '\n') << text;
  EXPECT_EQ(text.rfind("Invalid logfilter specified [today-99999999xxx", 0), 0u) << text;
}

TEST(DateKeywordTest, WithoutLocalTimeKeywordsAreEmptiedAndDatesKept) {
  ScopedTimeZone zone("UTC");
  pinClockForTesting(INT64_MAX);
  const std::vector<KeywordCase> cases = {
      {"", 0, ""},
      {"today", 0, ""},
      {"today-30", 1, ""},
      {"bw_startday=15", 0, ""},
      {"lastperiod=15", 0, ""},
      {"lastmonth", 0, ""},
      {"20090425", 0, "20090425"},
  };
  for (const KeywordCase& c : cases) {
    FdCapture err(STDERR_FILENO);
    EXPECT_EQ(resolve(c.filter, c.bNeedSeparators), c.expected) << c.filter;
    // The report is longer than its 100-byte composition buffer and comes out cut.
    const std::string report =
        "[ProcessSpecialDateParameter] Invalid date conversion value specified, returned NULL for "
        "tm_now : [9223372036854775807]";
    EXPECT_EQ(err.text(), report.substr(0, 99) + "\n");
  }
  pinClockForTesting(std::nullopt);
}

}  // namespace
