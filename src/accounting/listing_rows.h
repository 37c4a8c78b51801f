#pragma once

#include <cstddef>
#include <string_view>

#include "accounting/listing_line.h"
#include "accounting/usage_table.h"

// The row rules of a chain listing: which host a rule row names, in which direction, and how its
// byte counter is folded into a host table (where the row's columns stand is listing_columns').
// They know nothing of where the bytes came from.

// The three texts of a row that are used, for a row given as fields (ipt_data_t).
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

  // Rows that only note each host's first reading in slot 0 of table (bytes_in for incoming
  // rows, bytes_out for the others), leaving dates, the range and the day slots alone; lines
  // that are not rule rows are passed over without a word.
  static ListingRows noting(HostTable& table, int iDirection);

  // Reads one line after the header: a rule row is counted and applied; any other line that
  // holds a token is passed over with one line on standard error.
  void addLine(const ListingLine& line);
  // The rule rows read so far.
  int rows() const { return rows_; }

  // Applies one row whose texts are already cut to their fields (24 characters for the
  // counter, 45 for an address).
  void apply(const RowText& row);

 private:
  void passOver(const ListingLine& line) const;
  void fold(bool incoming, std::string_view host, std::string_view bytesText);
  int dayIndex();
  int slotOf(std::string_view host);

  const char* name_;
  HostTable& table_;
  int direction_;
  int newDate_;
  DateValue fileDate_ = 0;
  DateValue indexedStart_ = 0;
  int dayIndex_ = 0;
  bool indexKnown_ = false;
  int nextSlot_ = 0;
  int rows_ = 0;
  bool noting_ = false;
};
