#pragma once

#include <cstdio>

#include <chrono>
#include <optional>

#include "dns/log_reader.h"

// The three lists of the import, as the command line gives them (array and count; a null array
// is an empty list).
struct DnsImportLists {
  char** ignoreHosts = nullptr;
  int ignoreHostCount = 0;
  char** ignoreWebsites = nullptr;
  int ignoreWebsiteCount = 0;
  char** combineWebsites = nullptr;
  int combineWebsiteCount = 0;
};

struct DnsImportCounts {
  int rows = 0;        // rows changed (committed), as the total line reports them
  long lines = 0;      // lines read, the over-long ones included
  long queries = 0;    // query lines in a known form, before the ignore lists
  bool stored = true;  // false: the database could not be opened or written; the import stopped
};

// Imports the query lines of log into pDB in batches: each one transaction begun with BEGIN
// IMMEDIATE and committed after at most a second, then the write lock is left free for a moment.
// Prints the progress lines and the "*NOTE: Total rows inserted" line. A failed BEGIN, statement
// or COMMIT rolls the open batch back, prints the committed total, names the error on standard
// error and stops the import (stored false), as does a database that cannot be opened (after
// its "Can't open database" line). Whether the log was read to its end is log.failure()'s to say.
DnsImportCounts importDnsLog(LogReader& log, const char* pDB, const DnsImportLists& lists);

// importDnsLog over the plain text of f, with the lists as arrays.
DnsImportCounts ProcessDNSQueryOutput(std::FILE* f, const char* pDB, char** dnsIgnoreList,
                                      int dnsIgnoreListSize, char** dnsIgnoreWebsiteList,
                                      int dnsIgnoreWebsiteListSize, char** dnsCombineWebsiteList,
                                      int dnsCombineWebsiteListSize);

// Sets how long a batch lasts and the pause after it (nullopt restores the program's own). For
// tests only.
void setDnsBatchTimingForTesting(std::optional<std::chrono::milliseconds> duration,
                                 std::chrono::milliseconds gap = {});
