#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "dates/date_values.h"

// One bound of a date range after its keywords are resolved. The command line accepts only
// "YYYYMMDD", "YYYYMMDD hh:mm" and "YYYYMMDD hh:mm:ss" with a real calendar date and time, so
// every way of reading a bound below reads the same thing; each reader goes through here.
class DateFilter {
 public:
  DateFilter() = default;
  explicit DateFilter(std::string text) : text_(std::move(text)) {}

  const std::string& text() const { return text_; }
  // The leading date number (YYYYMMDD); 0 when the text does not begin with a digit.
  DateValue day() const;
  // The text SQLite compares against: "YYYY-MM-DD", then " hh:mm" and ":ss" where given.
  std::string sqlText() const;
  // The bound as ISO 8601: "YYYY-MM-DD", then "Thh:mm" and ":ss" where given.
  std::string isoText() const;
  // What the saved-listing scan compares with the date part of a file name: the last eight
  // characters (all of a shorter text).
  std::string_view archiveDate() const;
  // A time of day follows the date.
  bool hasTimeOfDay() const;
  // The moment as "YYYYMMDDhhmmss" with a missing time of day as 00:00:00: the order of two
  // bounds as the queries see them.
  std::string sortKey() const;

 private:
  std::string text_;
};

struct DateRange {
  DateFilter start;
  DateFilter end;

  // The queries compare whole days unless either bound gives a time of day.
  bool usesTimeOfDay() const { return start.hasTimeOfDay() || end.hasTimeOfDay(); }
};

// Why text is no date filter ("20261340", "2026-03-01", "20260301 25:00"), or nullopt when it is
// one of the three accepted forms with a real date and time.
std::optional<std::string> dateFilterProblem(std::string_view text);
