#pragma once

#include <ctime>
#include <optional>

#include "dns/log_stamp.h"

// Turns log stamps into times for one import. A stamp with a zone offset is converted by
// calendar arithmetic; a local one goes through the platform's local-time rules, asked once per
// minute of the log rather than once per line (glibc checks the zone file on every such call
// when TZ is unset, which cost more than recording the query).
class QueryTimes {
 public:
  // now decides the year of stamps that carry none: the current year, or the previous one for a
  // date more than a day after now (a December line read in early January).
  explicit QueryTimes(std::time_t now);

  // The stamp's time, and the start of its local day. nullopt for a date that does not exist
  // (30 February, 29 February of a common year) or a time local time cannot represent.
  struct Times {
    std::time_t time;
    std::time_t dayStart;
  };
  std::optional<Times> convert(const LogStamp& stamp);

 private:
  // The local time of y-m-d h:m:00, from a one-entry cache (log lines come in time order).
  std::optional<std::time_t> localMinute(int year, int month, int day, int hour, int minute);
  int yearFor(const LogStamp& stamp) const;

  std::tm now_{};
  std::tm limit_{};  // now plus one day
  bool haveNow_ = false;
  struct Entry {
    int year = -1, month = 0, day = 0, hour = 0, minute = 0;
    std::optional<std::time_t> value;
  };
  Entry minute_;
  Entry midnight_;
};
