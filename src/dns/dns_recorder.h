#pragma once

#include "database/sqlite_handle.h"
#include "dns/dns_usage.h"

class DnsStatements;

// Records one query: moves the timestamp of its row forward, else inserts the row. Returns the
// rows changed; 0 for an empty source, a failed statement, or a time without a local time. A
// failed statement prints "SQL error: %s" and is counted in statements.failures(); after a failed
// update the insert is still tried, except inside a transaction of the caller, which then has
// lost its batch anyway.
int insertDnsStatIntoSqlite(DnsStatements& statements, dns_usage tData, char** pCombineWebsiteList,
                            int pCombineWebsiteListSize);
// The same on a connection of its own statements (prepared for this call alone).
int insertDnsStatIntoSqlite(Database& db, dns_usage tData, char** pCombineWebsiteList,
                            int pCombineWebsiteListSize);
