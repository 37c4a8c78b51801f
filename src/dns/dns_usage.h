#pragma once

#include <cstdio>
#include <ctime>

#include "accounting/usage_table.h"
#include "database/sqlite_handle.h"

inline constexpr const char* DNS_USAGE_TABLENAME = "dnsusage";
inline constexpr const char* QUERY_TAG = "query[";
inline constexpr int MAX_WEBSITE_LENGTH = 100;
// DNS rows keep any client address whole, IPv6 included (INET6_ADDRSTRLEN); the bandwidth
// tables keep MAX_IPADDRESS_LENGTH.
inline constexpr int MAX_DNS_HOST_LENGTH = 46;

// One parsed query; cleared before each line is scanned.
struct dns_usage {
  std::time_t datetimestamp;
  std::time_t datestamp;
  char website[MAX_WEBSITE_LENGTH];
  char sourceip[MAX_DNS_HOST_LENGTH];
};

class DnsStatements;

// Imports the query lines of f into pDB in batches (BEGIN IMMEDIATE, commit every 5,000 queries
// or quarter second). Returns the rows changed. A failed BEGIN or COMMIT, or an error that ends
// the open batch, prints the committed total and ends the run with status 1.
int ProcessDNSQueryOutput(std::FILE* f, const char* pDB, char** dnsIgnoreList,
                          int dnsIgnoreListSize, char** dnsIgnoreWebsiteList,
                          int dnsIgnoreWebsiteListSize, char** dnsCombineWebsiteList,
                          int dnsCombineWebsiteListSize);

// Records one query: moves the timestamp of its row forward, else inserts the row. Returns the
// rows changed; 0 for an empty source, a failed statement, or a time without a local time.
int insertDnsStatIntoSqlite(DnsStatements& statements, dns_usage tData, char** pCombineWebsiteList,
                            int pCombineWebsiteListSize);
// The same on a connection of its own statements (prepared for this call alone).
int insertDnsStatIntoSqlite(Database& db, dns_usage tData, char** pCombineWebsiteList,
                            int pCombineWebsiteListSize);
