#pragma once

#include <cstddef>
#include <string_view>

#include "dns/log_stamp.h"

struct dns_usage;
class QueryTimes;

// The fields of one DNS query log line: its time stamp, and the website and source address as
// views into the line.
struct QueryLineFields {
  LogStamp stamp;
  std::string_view website;
  std::string_view source;
};

enum class QueryLineScan {
  kQuery,     // a stamp in a known form, and every field read and within its width
  kNotQuery,  // no "query[" in the line
  kSkipped,   // a query line in no known form, or whose fields could not all be read
};

// Widest field values kept; a longer one skips the line rather than record a cut name. The
// source is as wide as the longest IPv6 address text (45 characters, IPv4-mapped).
inline constexpr std::size_t kMaxWebsiteLength = 99;
inline constexpr std::size_t kMaxSourceLength = 45;

// Reads the stamp from the start (see log_stamp.h) and "query[..] WEBSITE word SOURCE" from the
// first "query[". Words are runs of non-blank characters. A website or source holding a byte
// outside printable ASCII skips the line: names on the wire are ASCII (international names
// travel as punycode), so such a byte was made up to reach a terminal or a page.
QueryLineScan scanQueryLine(std::string_view line, QueryLineFields& fields);

// The query record of a scanned line: both times through times (the year rule and zone offsets
// apply there), the website and the source address. False, with the record cleared, when the
// stamp names a date or time that does not exist.
bool fillQueryRecord(const QueryLineFields& fields, QueryTimes& times, dns_usage& record);
