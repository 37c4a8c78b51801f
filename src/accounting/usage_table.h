#pragma once

// The old fixed host table and the globals it is read with. Only the table import of
// database/bandwidth_writer still takes one; table, globals and import go together once no test
// fills a table.

#include <array>
#include <string_view>

#include "dates/date_values.h"

inline constexpr int MAX_RANGE = 91;
inline constexpr int MAX_CLIENTCOUNT = 101;
// The longest host text is an IPv6 address with an IPv4 tail, 45 characters.
inline constexpr int MAX_IPADDRESS_LENGTH = 46;
// A hardware address as "00:11:22:33:44:55".
inline constexpr int MAX_MACADDRESS_LENGTH = 18;

// One host: its text (at most 45 characters, empty marks a free slot), its hardware address
// when a static host entry gives one (else empty), per day slot of the active range the amounts
// in and out and the last raw counter readings in and out, and the host's latest reading in and
// out on whichever day it was taken (0 before the first).
struct data_t {
  char ip[MAX_IPADDRESS_LENGTH];
  char mac[MAX_MACADDRESS_LENGTH];
  double bytes_in[MAX_RANGE];
  double bytes_out[MAX_RANGE];
  double previous_bytes_in[MAX_RANGE];
  double previous_bytes_out[MAX_RANGE];
  double last_bytes_in;
  double last_bytes_out;
};

// Occupied slots form an unbroken run from slot 0; every scan stops at the first free slot.
using HostTable = std::array<data_t, MAX_CLIENTCOUNT>;

// The unit of the amounts in the tables: 'M' megabytes (the start value) or 'B' bytes.
extern char chBytesMeasurementUnitType;
// First and last day covered by the working table; 0 while not yet known.
extern DateValue start_date;
extern DateValue end_date;

// Slot of host in table (whole text, letter case aside), else the first free slot, else -1 when
// the table is full. Check the returned slot's ip to tell "found" from "free".
int findHostSlot(const HostTable& table, std::string_view host);
