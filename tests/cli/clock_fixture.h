#pragma once

#include <gtest/gtest.h>

#include <ctime>
#include <memory>

#include "platform/clock.h"
#include "support/capture.h"

// The moment of a local wall-clock time in the zone currently set.
inline std::time_t localMoment(int year, int month, int day, int hour, int minute) {
  std::tm broken{};
  broken.tm_year = year - 1900;
  broken.tm_mon = month - 1;
  broken.tm_mday = day;
  broken.tm_hour = hour;
  broken.tm_min = minute;
  broken.tm_isdst = -1;
  return std::mktime(&broken);
}

// Pins "now" to a local time in a given zone for the life of the object.
class PinnedLocalTime {
 public:
  PinnedLocalTime(const char* zone, int year, int month, int day, int hour, int minute)
      : zone_(std::make_unique<ScopedTimeZone>(zone)) {
    pinClockForTesting(localMoment(year, month, day, hour, minute));
  }
  ~PinnedLocalTime() { pinClockForTesting(std::nullopt); }
  PinnedLocalTime(const PinnedLocalTime&) = delete;
  PinnedLocalTime& operator=(const PinnedLocalTime&) = delete;

 private:
  std::unique_ptr<ScopedTimeZone> zone_;
};
