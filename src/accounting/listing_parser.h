#pragma once

#include <cstdio>

#include "accounting/host_counters.h"
#include "accounting/listing_rows.h"
#include "dates/date_values.h"

// Reading an iptables or ip6tables chain listing ("iptables -L CHAIN -vnx"): the lines after the
// header (the first that holds "destination") are rule rows when their first two fields are
// counters and they reach their destination column (listing_columns.h); every other line that is
// not blank is passed over with one line on standard error. The whole listing is cut in memory
// when it fits one read, otherwise as it streams in; both cut the same lines.

// Reads the listing from f (or fd) into rows (restarted first for a listing of their own, as a
// reader of many listings does to keep their memory). Returns the rule rows read, whether or not
// they named a host.
int readListing(std::FILE* f, ListingRows& rows);
int readListing(int fd, ListingRows& rows);

// What one listing gave: each host's reading per direction, its rules summed, in the order the
// listing first names the hosts, and the number of rule rows read.
struct ListingRead {
  ListedCounters hosts;
  int rows = 0;
};
// The same as values; name and direction as ListingRows takes them.
ListingRead readListing(std::FILE* f, const char* name, int direction);
ListingRead readListing(int fd, const char* name, int direction);

// The date value of a listing name: its 8 characters that begin 14 before the end; 0 when the
// name is shorter than 14 characters.
DateValue listingDateOf(const char* szLogFile);
