/*
 * Checks how a date bound given as text is read and which texts are refused. DateFilter turns an
 * accepted text into its SQL, day number and sort key forms, and dateFilterProblem returns nothing
 * for such a text or a message for a bad one.
 */
#include "dates/date_range.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A time part that is left out counts as zero in the sort key, so 22:15 becomes 221500 and a bare
// date ends in 000000.
TEST(DateFilterTest, EveryReaderReadsTheSameBound) {
  struct Case {
    const char* text;
    const char* sql;
    DateValue day;
    bool timeOfDay;
    const char* sortKey;
  };
  const Case cases[] = {
      {"20090511", "2009-05-11", 20090511, false, "20090511000000"},
      {"20090511 22:15", "2009-05-11 22:15", 20090511, true, "20090511221500"},
      {"20090511 22:15:30", "2009-05-11 22:15:30", 20090511, true, "20090511221530"},
  };
  for (const Case& c : cases) {
    const DateFilter bound(c.text);
    EXPECT_EQ(bound.sqlText(), c.sql) << c.text;
    EXPECT_EQ(bound.day(), c.day) << c.text;
    EXPECT_EQ(bound.hasTimeOfDay(), c.timeOfDay) << c.text;
    EXPECT_EQ(bound.sortKey(), c.sortKey) << c.text;
    EXPECT_EQ(dateFilterProblem(c.text), std::nullopt) << c.text;
  }
  EXPECT_EQ(DateFilter("20090511").archiveDate(), "20090511");
  // One bound with a time of day is enough for the whole range to count as using it.
  const DateRange range{DateFilter("20090511"), DateFilter("20090512 01:00")};
  EXPECT_TRUE(range.usesTimeOfDay());
  EXPECT_FALSE((DateRange{DateFilter("20090511"), DateFilter("20090512")}).usesTimeOfDay());
}

// Each of these was once read by position into some other date, or into no date at all.
TEST(DateFilterTest, OnlyRealDatesAndTimesInTheThreeFormsAreAccepted) {
  const std::pair<const char*, const char*> refused[] = {
      {"2026-03-01", "forms"},
      {"20261340", "calendar"},
      {"20260229", "calendar"},
      {"00000101", "calendar"},
      {"2026030", "forms"},
      {"202603011", "forms"},
      {"20260301 22", "forms"},
      {"20260301T22:15", "forms"},
      {"20260301 24:00", "time"},
      {"20260301 22:60", "time"},
      {"20260301 22:15:60", "time"},
      {"20260301 2:15", "forms"},
      {"yesterday", "forms"},
      {"", "forms"},
      {"20260301 22:15:30x", "forms"},
  };
  // The word looked for tells which check refused the text: its shape, the calendar (2026 has no
  // 29 February) or the clock (24:00).
  for (const auto& [text, why] : refused) {
    const std::optional<std::string> problem = dateFilterProblem(text);
    ASSERT_TRUE(problem.has_value()) << text;
    EXPECT_NE(problem->find(why), std::string::npos) << text << ": " << *problem;
  }
  for (const char* text :
       {"20240229", "99991231", "00010101", "20260301 00:00", "20260301 23:59:59"}) {
    EXPECT_EQ(dateFilterProblem(text), std::nullopt) << text;
  }
}

}  // namespace
