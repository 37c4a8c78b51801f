#pragma once

#include <cstddef>
#include <string_view>

#include "accounting/usage_table.h"

// The row rules of a chain listing: which host a rule row names, in which direction, and how its
// byte counter is folded into a host table. They know nothing of where the bytes came from.

// A row's three used texts as C strings would read them: each ends at its first NUL and is cut to
// its field (24 characters for the counter, 19 for an address).
struct RowText {
  std::string_view bytes;
  std::string_view source;
  std::string_view destination;
};

// What the rows of one listing go into: the table, the direction the caller gives, and what
// stays the same for every row of the listing (its date, the day index of that date, where the
// last host was found).
class ListingRows {
 public:
  // szLogFile's last 14 characters (YYYYMMDDhhmmss) date the listing.
  ListingRows(const char* szLogFile, HostTable& table, int iDirection, int iLogFileIsOnANewDate);

  // Applies one row. sourceLength and destinationLength are the full lengths of the two address
  // tokens: a host text longer than its field is refused rather than cut, as two long texts that
  // share their first 19 characters would otherwise be counted as one host.
  void add(const RowText& row, std::size_t sourceLength, std::size_t destinationLength);

  // Applies one row whose texts are already cut to their fields.
  void apply(const RowText& row);

 private:
  int dayIndex();
  int slotOf(std::string_view host);

  HostTable& table_;
  int direction_;
  int newDate_;
  DateValue fileDate_ = 0;
  DateValue indexedStart_ = 0;
  int dayIndex_ = 0;
  bool indexKnown_ = false;
  int nextSlot_ = 0;
};
