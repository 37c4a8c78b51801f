/*
 * Checks how an age in days becomes a date range for deletion, and how the purge built on that
 * range reports its result. The range runs from 19700101 to the local day that lies the given
 * number of days back. purgeByAge hands it to a delete callback; recordDelete stands in for that
 * callback, noting its arguments in g_deleteCall and returning whatever g_outcome holds. A test
 * therefore sets both globals before it calls purgeByAge.
 */
#include "cli/purge_by_age.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "cli/exit.h"
#include "clock_fixture.h"
#include "support/capture.h"

namespace {

TEST(PurgeRangeTest, FromTheEpochToNDaysBeforeToday) {
  struct Case {
    const char* zone;
    int year, month, day, hour;
    int days;
    DateValue expectedEnd;
  };
  // Days are counted on the local calendar, not in blocks of 24 hours. Berlin's 28 March 2010 had
  // only 23 hours, so 24 hours before midnight of the 29th falls on the 27th, while one day back
  // must give the 28th. In New York, 23:00 is already the next day in UTC.
  const Case cases[] = {
      {"UTC", 2010, 11, 26, 12, 60, 20100927},
      {"America/New_York", 2010, 11, 26, 23, 60, 20100927},
      {"UTC", 2010, 11, 26, 12, 1, 20101125},
      {"Europe/Berlin", 2010, 3, 29, 0, 1, 20100328},
      {"Europe/Berlin", 2010, 3, 29, 0, 2, 20100327},
      {"UTC", 2010, 11, 26, 12, 14939, 19700101},
  };
  for (const Case& c : cases) {
    PinnedLocalTime now(c.zone, c.year, c.month, c.day, c.hour, 0);
    const std::optional<PurgeRange> range = purgeRangeForAge(c.days);
    ASSERT_TRUE(range.has_value()) << c.zone << " " << c.days;
    EXPECT_EQ(range->start, 19700101u);
    EXPECT_EQ(range->end, c.expectedEnd) << c.zone << " " << c.days;
  }
}

// An age reaching back before 1970 leaves no row to delete; a day before the year 1000 once
// became a seven-digit date that deleted every row, today's included.
TEST(PurgeRangeTest, NoRangeForNoAgeOrNoDayOldEnough) {
  PinnedLocalTime now("UTC", 2010, 11, 26, 12, 0);
  // 14939 days back from this date is 19700101 itself, so 14940 is the first age without a range.
  for (const int days : {0, -5, 14940, 20000, 400000, INT_MAX}) {
    EXPECT_FALSE(purgeRangeForAge(days)) << days;
  }
}

struct DeleteCall {
  std::string database;
  DateValue start = 0;
  DateValue end = 0;
  int calls = 0;
};
// The callback has no context parameter, so its record and its prepared answer live at file scope.
DeleteCall g_deleteCall;
PurgeOutcome g_outcome;

PurgeOutcome recordDelete(const char* pDB, DateValue startDate, DateValue endDate) {
  // The count continues from the previous record, which is why tests that check it reset
  // g_deleteCall first.
  g_deleteCall = {pDB, startDate, endDate, g_deleteCall.calls + 1};
  return g_outcome;
}

TEST(PurgeByAgeTest, AnnouncesDeletesAndCounts) {
  PinnedLocalTime now("UTC", 2010, 11, 26, 12, 0);
  g_deleteCall = {};
  g_outcome = {7, true};
  FdCapture out;
  EXPECT_TRUE(purgeByAge(60, "usage.db", recordDelete, "deleteStatsFromSqlite"));
  EXPECT_EQ(out.text(),
            "calling deleteStatsFromSqlite to PURGE old records with date range [19700101] - "
            "[20100927]\n"
            "Total old rows deleted: [7]\n");
  EXPECT_EQ(g_deleteCall.calls, 1);
  EXPECT_EQ(g_deleteCall.database, "usage.db");
  EXPECT_EQ(g_deleteCall.start, 19700101u);
  EXPECT_EQ(g_deleteCall.end, 20100927u);

  // A failed purge still says how many rows went, and tells its caller.
  g_outcome = {0, false};
  EXPECT_FALSE(purgeByAge(60, "usage.db", recordDelete, "deleteStatsFromSqlite"));
}

// As for any command whose file cannot be opened: the failure line is the last, the status 1.
TEST(PurgeByAgeTest, FileThatCouldNotBeOpenedEndsTheRun) {
  PinnedLocalTime now("UTC", 2010, 11, 26, 12, 0);
  // Only the third field differs from the {0, false} outcome above, which returned false to the
  // caller instead of ending the run.
  g_outcome = {0, false, false};
  FdCapture out;
  int status = -1;
  try {
    purgeByAge(60, "usage.db", recordDelete, "deleteStatsFromSqlite");
  } catch (const ExitRequest& request) {
    status = request.status;
  }
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out.text(),
            "calling deleteStatsFromSqlite to PURGE old records with date range [19700101] - "
            "[20100927]\n");
}

// Having nothing to delete counts as success: the result is true, nothing is printed and the
// callback is not called.
TEST(PurgeByAgeTest, NothingHappensWithoutARange) {
  PinnedLocalTime now("UTC", 2010, 11, 26, 12, 0);
  g_deleteCall = {};
  for (const int days : {0, 400000}) {
    FdCapture out;
    EXPECT_TRUE(purgeByAge(days, "usage.db", recordDelete, "deleteDnsStatsFromSqlite"));
    EXPECT_EQ(out.text(), "") << days;
  }
  EXPECT_EQ(g_deleteCall.calls, 0);
}

}  // namespace
