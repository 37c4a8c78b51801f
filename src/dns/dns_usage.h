#pragma once

#include <ctime>

#include "accounting/usage_table.h"
#include "database/sqlite_handle.h"

inline constexpr const char* DNS_USAGE_TABLENAME = "dnsusage";
inline constexpr const char* QUERY_TAG = "query[";
inline constexpr int MAX_WEBSITE_LENGTH = 100;

struct dns_usage {
  std::time_t datetimestamp;
  std::time_t datestamp;
  char website[MAX_WEBSITE_LENGTH];
  char sourceip[MAX_IPADDRESS_LENGTH];
};

// Command type 8. Returns 0; a usage error or a database that cannot be opened ends the run.
int mainInsertDnsQueries(int argc, char** argv);

int ProcessDNSQueryOutput(std::FILE* f, const char* pDB, char** dnsIgnoreList,
                          int dnsIgnoreListSize, char** dnsIgnoreWebsiteList,
                          int dnsIgnoreWebsiteListSize, char** dnsCombineWebsiteList,
                          int dnsCombineWebsiteListSize);

// Records one query; returns the rows changed (updated, else inserted).
int insertDnsStatIntoSqlite(Database& db, dns_usage tData, char** pCombineWebsiteList,
                            int pCombineWebsiteListSize);
