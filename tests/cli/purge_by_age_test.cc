/*
 * Checks the path from the purge flag to the delete call: readPurgeRequest turns the arguments
 * into a request, purgeRangeForAge turns its age into a date range, and purgeByAge announces the
 * range, calls the delete function it was given and prints the count. A recording function stands
 * in for the database, so these tests touch no file. Where a range is expected the clock is pinned
 * first.
 */
#include "cli/purge_by_age.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "args.h"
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
  // At 23:00 in New York it is already 27 November in UTC, so counting from the UTC date would
  // give 28 September. The Berlin rows start at midnight after the 23-hour day, where steps of 24
  // hours would miss a date.
  const Case cases[] = {
      {"UTC", 2010, 11, 26, 12, 60, 20100927},
      {"America/New_York", 2010, 11, 26, 23, 60, 20100927},
      {"UTC", 2010, 11, 26, 12, 1, 20101125},
      {"Europe/Berlin", 2010, 3, 29, 0, 1, 20100328},
      {"Europe/Berlin", 2010, 3, 29, 0, 2, 20100327},
      // Further back than 1970: an empty range, which deletes nothing.
      {"UTC", 2010, 11, 26, 12, 20000, 19560223},
  };
  for (const Case& c : cases) {
    PinnedLocalTime now(c.zone, c.year, c.month, c.day, c.hour, 0);
    const std::optional<PurgeRange> range = purgeRangeForAge(c.days);
    // The range is dereferenced below, so a missing one has to stop the test.
    ASSERT_TRUE(range.has_value()) << c.zone << " " << c.days;
    EXPECT_EQ(range->start, 19700101u);
    EXPECT_EQ(range->end, c.expectedEnd) << c.zone << " " << c.days;
  }
}

TEST(PurgeRangeTest, NoRangeForNoAgeOrAnUnwritableDay) {
  PinnedLocalTime now("UTC", 2010, 11, 26, 12, 0);
  EXPECT_FALSE(purgeRangeForAge(0));
  EXPECT_FALSE(purgeRangeForAge(-5));
  FdCapture err(STDERR_FILENO);
  // The age passes the check for being positive but leads to no four-digit year. The report shows
  // that it was resolved as a today-N keyword.
  EXPECT_FALSE(purgeRangeForAge(INT_MAX));
  EXPECT_NE(err.text().find("Invalid logfilter specified [today-2147483647]"), std::string::npos);
}

TEST(PurgeRequestTest, OnlyAPositiveAgeMakesAPurgeDue) {
  struct Case {
    const char* argument;
    bool due;
    int days;
  };
  // The days field keeps what was read even when nothing is due: -5 stays -5, and an absent flag
  // leaves -1.
  const Case cases[] = {
      {"flags=purgeoldrecords=60", true, 60},  {"FLAGS=PURGEOLDRECORDS=7d", true, 7},
      {"flags=purgeoldrecords=0", false, 0},   {"flags=purgeoldrecords=", false, 0},
      {"flags=purgeoldrecords=abc", false, 0}, {"flags=purgeoldrecords=-5", false, -5},
      {"flags=database=x", false, -1},
  };
  for (const Case& c : cases) {
    // The database name stands at index 2. It is expected in the request just when a purge is due,
    // and is an empty string otherwise.
    Args args{"prog", "flags=commandtype=2", "positional.db", c.argument};
    const PurgeRequest request = readPurgeRequest(args.argc(), args.argv(), true);
    EXPECT_EQ(request.due, c.due) << c.argument;
    EXPECT_EQ(request.days, c.days) << c.argument;
    EXPECT_STREQ(request.database, c.due ? "positional.db" : "") << c.argument;
  }
}

// What recordDelete last received. It lives in a global because the callback has no parameter for
// context, so each test that uses it resets it first.
struct DeleteCall {
  std::string database;
  DateValue start = 0;
  DateValue end = 0;
  int calls = 0;
};
DeleteCall g_deleteCall;

int recordDelete(const char* pDB, DateValue startDate, DateValue endDate) {
  // The new value is built completely before it is assigned, so the old count can be read while it
  // is being replaced.
  g_deleteCall = {pDB, startDate, endDate, g_deleteCall.calls + 1};
  return 7;
}

TEST(PurgeByAgeTest, AnnouncesDeletesAndCounts) {
  PinnedLocalTime now("UTC", 2010, 11, 26, 12, 0);
  g_deleteCall = {};
  Args args{"prog", "flags=commandtype=7", "flags=purgeoldrecords=60"};
  const PurgeRequest request = readPurgeRequest(args.argc(), args.argv(), false);
  FdCapture out;
  // The last argument is just the name printed in the announcement; the function called is
  // recordDelete, and its 7 returns as the deleted total.
  purgeByAge(request, "usage.db", recordDelete, "deleteStatsFromSqlite");
  EXPECT_EQ(out.text(),
            "calling deleteStatsFromSqlite to PURGE old records with date range [19700101] - "
            "[20100927]\n"
            "Total old rows deleted: [7]\n");
  EXPECT_EQ(g_deleteCall.calls, 1);
  EXPECT_EQ(g_deleteCall.database, "usage.db");
  EXPECT_EQ(g_deleteCall.start, 19700101u);
  EXPECT_EQ(g_deleteCall.end, 20100927u);
}

TEST(PurgeByAgeTest, NothingHappensWithoutADueRequest) {
  g_deleteCall = {};
  // An age of zero, an empty value and no flag at all have to end the same way, with no output and
  // no delete call.
  for (const char* argument : {"flags=purgeoldrecords=0", "flags=purgeoldrecords=", "x"}) {
    Args args{"prog", "flags=commandtype=8", argument};
    const PurgeRequest request = readPurgeRequest(args.argc(), args.argv(), true);
    FdCapture out;
    purgeByAge(request, request.database, recordDelete, "deleteDnsStatsFromSqlite");
    EXPECT_EQ(out.text(), "") << argument;
  }
  EXPECT_EQ(g_deleteCall.calls, 0);
}

}  // namespace
