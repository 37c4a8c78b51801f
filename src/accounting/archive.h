#pragma once

#include "accounting/usage_table.h"

// Opens szLogPath+szLogFile (or pDebugFilePath when not null) and parses it into the table. The
// listing's date comes from szLogFile. Returns the rows read; -1 when the file cannot be opened
// (silently) or the joined path exceeds 1023 characters (reported).
int ProcessLogFile(const char* szLogPath, const char* szLogFile, HostTable& tBandwidthUsage,
                   int iDirection, int iLogFileIsOnANewDate, const char* pDebugFilePath);

// Scans the directory szLogPath for the listings of one prefix within the date range, in
// ascending name order, into the working table (each listing compared with the host's latest
// reading, however many days before), and seeds slot 0 of the initial-counter table with the
// readings of the newest listing before the range, however old. A listing's name is the prefix
// (letter case aside) followed by exactly 14 digits; other names are passed over. A host and
// direction whose first reading in the range is lower than the seeded one had its counter reset
// in between: its seeded counter becomes 0, so the range counts it whole. An empty prefix, or
// prefix plus filter over 1023 characters, is reported and adds nothing; so does a directory that
// cannot be opened.
void ProcessTrafficByDirectionFlow(const char* szLogPath, const char* szLogFilePrefix,
                                   int iDirection, const char* szLogFileFilterStart,
                                   const char* szLogFileFilterEnd, HostTable& tBandwidthUsage,
                                   HostTable& tBandwidthUsageInitValue);
