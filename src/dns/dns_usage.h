#pragma once

#include <ctime>

#include "database/sqlite_handle.h"

inline constexpr const char* DNS_USAGE_TABLENAME = "dnsusage";
inline constexpr const char* QUERY_TAG = "query[";
inline constexpr int MAX_WEBSITE_LENGTH = 100;
// DNS rows keep any client address whole, IPv6 included (INET6_ADDRSTRLEN).
inline constexpr int MAX_DNS_HOST_LENGTH = 46;

// One parsed query; cleared before each line is scanned.
struct dns_usage {
  std::time_t datetimestamp;
  std::time_t datestamp;
  char website[MAX_WEBSITE_LENGTH];
  char sourceip[MAX_DNS_HOST_LENGTH];
};
