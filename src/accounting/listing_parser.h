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
// host's reading per direction (the byte counters of its rules summed) into table, compared with
// the host's latest reading there, whatever day that was taken on. szLogFile's last 14
// characters (YYYYMMDDhhmmss) date the listing; iLogFileIsOnANewDate changes nothing. The lines
// after the header (the first that holds "destination") are rule rows when their first two
// fields are counters and they reach their destination column (listing_rows.h); every other line
// that is not blank is passed over with one line on standard error. Returns the number of rule
// rows read, whether or not a row changed the table.
int ProcessIPTablesOutput(std::FILE* f, const char* szLogFile, HostTable& tBandwidthUsage,
                          int iDirection, int iLogFileIsOnANewDate);
// The same, reading from an open file descriptor.
int ProcessIPTablesOutput(int fd, const char* szLogFile, HostTable& tBandwidthUsage, int iDirection,
                          int iLogFileIsOnANewDate);

// Reads the listing on fd for its counter readings alone: each host's reading, its rows read as
// ProcessIPTablesOutput reads them for iDirection (the rows of one host summed), goes to slot 0
// of bytes_in for incoming rows, of bytes_out for the others, whatever the listing's date. The
// range, the other day slots and the other direction are left alone. szLogFile names the listing
// in the lines passed over; with nullptr they are passed over without a word. Returns the rule
// rows read.
int readCounterReadings(int fd, const char* szLogFile, HostTable& readings, int iDirection);

// Applies one row given as fields to the table.
void ProcessIPTableRow(const char* pLogFileName, int iDirection, const ipt_data_t& data,
                       HostTable& tBandwidthUsage, int iLogFileIsOnANewDate);

// The date value of a listing name: its 8 characters that begin 14 before the end; 0 when the
// name is shorter than 14 characters.
DateValue listingDateOf(const char* szLogFile);
