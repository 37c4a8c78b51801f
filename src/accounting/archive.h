#pragma once

#include "accounting/usage_table.h"

// Opens szLogPath+szLogFile (or pDebugFilePath when not null) and parses it into the table; a
// file that cannot be opened is passed over silently. The listing's date comes from szLogFile.
void ProcessLogFile(const char* szLogPath, const char* szLogFile, HostTable& tBandwidthUsage,
                    int iDirection, int iLogFileIsOnANewDate, const char* pDebugFilePath);

// Scans the directory szLogPath for the listings of one prefix within the date range, in
// ascending name order, into the working table, and seeds the initial-counter table from the
// newest listing before the range.
void ProcessTrafficByDirectionFlow(const char* szLogPath, const char* szLogFilePrefix,
                                   int iDirection, const char* szLogFileFilterStart,
                                   const char* szLogFileFilterEnd, HostTable& tBandwidthUsage,
                                   HostTable& tBandwidthUsageInitValue);
