#pragma once

#include <array>
#include <bitset>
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
// last host was found). A host may have several rules in one direction (one per protocol or
// port): the rows of one host and direction in one listing are summed into one reading, in
// whatever order they come, and that reading is folded once.
class ListingRows {
 public:
  // szLogFile's last 14 characters (YYYYMMDDhhmmss) date the listing. Each reading is compared
  // with the host's latest one in the table, whatever day that was taken on, so the new-date flag
  // changes nothing; it is taken for the callers that pass it.
  ListingRows(const char* szLogFile, HostTable& table, int iDirection, int iLogFileIsOnANewDate);

  // Rows that only set each host's reading in slot 0 of table (bytes_in for incoming rows,
  // bytes_out for the others), whatever the listing's date, leaving the range, the other day
  // slots and the other direction alone. szLogFile names the listing in the lines passed over;
  // with nullptr they are passed over without a word (a listing read a second time).
  static ListingRows readings(const char* szLogFile, HostTable& table, int iDirection);

  // Reads one line after the header: a rule row is counted and applied; any other line that
  // holds a token is passed over with one line on standard error.
  void addLine(const ListingLine& line);
  // The rule rows read so far.
  int rows() const { return rows_; }

  // Applies one row whose texts are already cut to their fields (24 characters for the
  // counter, 45 for an address).
  void apply(const RowText& row);

 private:
  enum class Mode { kFold, kReadings, kQuietReadings };

  // What this listing's rows gave one host in one direction so far, and what its day slot and
  // latest reading held before them, so that a further row is folded as part of one reading.
  struct Listed {
    double reading;
    double amount;
    double last;
  };

  ListingRows(const char* szLogFile, HostTable& table, int iDirection, Mode mode);

  void passOver(const ListingLine& line) const;
  void fold(bool incoming, std::string_view host, std::string_view bytesText);
  int dayIndex();
  int slotOf(std::string_view host);

  const char* name_;
  HostTable& table_;
  int direction_;
  Mode mode_;
  DateValue fileDate_ = 0;
  DateValue indexedStart_ = 0;
  int dayIndex_ = 0;
  bool indexKnown_ = false;
  int nextSlot_ = 0;
  int rows_ = 0;
  // Per slot, incoming at 2 * slot + 1 and outgoing at 2 * slot; an entry of listed_ holds only
  // where seen_ is set, so a listing clears 26 bytes rather than the whole array.
  std::bitset<2 * MAX_CLIENTCOUNT> seen_;
  std::array<Listed, 2 * MAX_CLIENTCOUNT> listed_;
};
