#pragma once

#include <optional>
#include <string_view>

// The time stamp at the start of a system log line, in one of the forms that routers and Linux
// systems write:
//   traditional syslog and dnsmasq's own log file  "Dec 15 10:43:59" (no year, local time)
//   OpenWrt logread                                "Tue Dec 15 10:43:59 2026" (local time)
//   RFC 3339 (rsyslog), with or without a fraction "2026-12-15T10:43:59.123456+01:00"
//   journalctl -o short-iso                        "2026-12-15T10:43:59+0100"
struct LogStamp {
  int year = 0;   // 0 when the form carries none
  int month = 0;  // 1-12
  int day = 0;    // 1-31, not yet checked against the month
  int hour = 0;
  int minute = 0;
  int second = 0;  // 0-60: a leap second is kept and counts into the next minute
  // Minutes east of UTC when the stamp names its zone ("Z" is 0); none for local-time forms.
  std::optional<int> offsetMinutes;
};

// Reads the stamp that begins line and returns it with the rest of the line after it, or nullopt
// when the line begins with none of the forms above. The stamp must be followed by a blank.
std::optional<LogStamp> readLogStamp(std::string_view line, std::string_view* rest = nullptr);
