#pragma once

#include <cstdio>

#include "accounting/usage_table.h"

inline constexpr int UNKNOWN_DATA = -1;
inline constexpr int INCOMING_DATA = 0;
inline constexpr int OUTGOING_DATA = 1;

// One scanned rule row; each field is cut to its width (terminator included).
struct ipt_data_t {
  char sPackets[25];
  char sBytes[25];
  char sProt[5];
  char sOp[10];
  char sIn[10];
  char sOut[10];
  char sSource[MAX_IPADDRESS_LENGTH];
  char sDestination[MAX_IPADDRESS_LENGTH];
};

void resetIPT(ipt_data_t& data);

// Reads an iptables or ip6tables chain listing ("iptables -L CHAIN -vnx") from f and folds each
// rule's byte counter into table. szLogFile's last 14 characters (YYYYMMDDhhmmss) date the
// listing. The lines after the header (the first that holds "destination") are rule rows when
// their first two fields are counters and they reach their destination column (listing_rows.h);
// every other line that is not blank is passed over with one line on standard error. Returns
// the number of rule rows read, whether or not a row changed the table.
int ProcessIPTablesOutput(std::FILE* f, const char* szLogFile, HostTable& tBandwidthUsage,
                          int iDirection, int iLogFileIsOnANewDate);
// The same, reading from an open file descriptor.
int ProcessIPTablesOutput(int fd, const char* szLogFile, HostTable& tBandwidthUsage, int iDirection,
                          int iLogFileIsOnANewDate);

// Notes each host's first reading in the listing on fd, its rows read as ProcessIPTablesOutput
// reads them for iDirection, into readings (a table of its own, reset by the caller): in slot 0
// of bytes_in for incoming rows, of bytes_out for the others. Dates, the range and the day slots
// are left alone, and lines that are not rule rows are passed over without a word. Returns the
// rule rows read.
int readFirstReadings(int fd, HostTable& readings, int iDirection);

// Applies one row given as fields to the table.
void ProcessIPTableRow(const char* pLogFileName, int iDirection, const ipt_data_t& data,
                       HostTable& tBandwidthUsage, int iLogFileIsOnANewDate);

// The date value of a listing name: its 8 characters that begin 14 before the end; 0 when the
// name is shorter than 14 characters.
DateValue listingDateOf(const char* szLogFile);
