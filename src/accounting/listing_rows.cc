#include "accounting/listing_rows.h"

#include <cstring>

#include "accounting/listing_parser.h"
#include "platform/diagnostics.h"
#include "platform/text.h"

namespace {

bool sameHost(const char* ip, std::string_view host) {
  // Hosts are written the same way in every listing: an exact match is the usual answer.
  if (host.size() < MAX_IPADDRESS_LENGTH && std::memcmp(ip, host.data(), host.size()) == 0 &&
      ip[host.size()] == '\0') {
    return true;
  }
  return equalsIgnoreCase(ip, host);
}

bool isAnyAddress(std::string_view text) {
  return startsWithIgnoreCase(text, "0.0.0.0") || startsWithIgnoreCase(text, "anywhere");
}

int rowDirection(int iDirection, const RowText& row) {
  if (iDirection != UNKNOWN_DATA) {
    return iDirection;
  }
  if (isAnyAddress(row.source)) {
    return INCOMING_DATA;
  }
  if (isAnyAddress(row.destination)) {
    return OUTGOING_DATA;
  }
  return UNKNOWN_DATA;
}

bool isDaySlot(int index) {
  return index >= 0 && index < MAX_RANGE;
}

}  // namespace

DateValue listingDateOf(const char* szLogFile) {
  if (szLogFile == nullptr) {
    return 0;
  }
  const std::string_view name(szLogFile);
  if (name.size() < 14) {
    return 0;  // no time stamp to read; never read before the start of the name
  }
  return leadingDigits(name.substr(name.size() - 14, 8));
}

ListingRows::ListingRows(const char* szLogFile, HostTable& table, int iDirection,
                         int iLogFileIsOnANewDate)
    : table_(table),
      direction_(iDirection),
      newDate_(iLogFileIsOnANewDate),
      fileDate_(listingDateOf(szLogFile)) {}

// The calendar arithmetic is by far the dearest step of a row, and every row of a listing has
// the same date. GetDayIndex reports date values of fewer than 8 digits on every call; such dates
// are not cached, so each row still reports them as it always has.
int ListingRows::dayIndex() {
  const bool quiet = start_date >= 10000000 && fileDate_ >= 10000000;
  if (!quiet) {
    return GetDayIndex(start_date, fileDate_);
  }
  if (!indexKnown_ || indexedStart_ != start_date) {
    dayIndex_ = GetDayIndex(start_date, fileDate_);
    indexedStart_ = start_date;
    indexKnown_ = true;
  }
  return dayIndex_;
}

// Rows of one listing come in the same host order every time, so the slot after the last one
// found is tried first. A match there is the slot the full scan would find: a host holds at
// most one slot and occupied slots have no gaps.
int ListingRows::slotOf(std::string_view host) {
  if (nextSlot_ < MAX_CLIENTCOUNT) {
    const char* ip = table_[static_cast<std::size_t>(nextSlot_)].ip;
    if (ip[0] != '\0' && sameHost(ip, host)) {
      return nextSlot_++;
    }
  }
  const int slot = findHostSlot(table_, host);
  nextSlot_ = slot + 1;
  return slot;
}

void ListingRows::add(const RowText& row, std::size_t sourceLength, std::size_t destinationLength) {
  // A NUL inside the host text (the text ends before the token does) would cut it too.
  const bool incoming = rowDirection(direction_, row) == INCOMING_DATA;
  const std::string_view host = incoming ? row.destination : row.source;
  const std::size_t length = incoming ? destinationLength : sourceLength;
  if (length < MAX_IPADDRESS_LENGTH && host.size() == length) {
    apply(row);
  }
}

void ListingRows::apply(const RowText& row) {
  if (row.source.empty() && row.destination.empty()) {
    return;
  }
  const int direction = rowDirection(direction_, row);
  const bool incoming = direction == INCOMING_DATA;
  const std::string_view pHostLookup = incoming ? row.destination : row.source;
  // An empty host text would take a free slot and leave it looking free.
  if (pHostLookup.empty() || isAnyAddress(pHostLookup)) {
    return;
  }
  const double bytes = bytesTextToNumber(row.bytes, chBytesMeasurementUnitType);
  const int slot = slotOf(pHostLookup);
  if (slot < 0) {
    return;  // the table is full
  }
  data_t& host = table_[static_cast<std::size_t>(slot)];
  double* amounts = incoming ? host.bytes_in : host.bytes_out;
  double* readings = incoming ? host.previous_bytes_in : host.previous_bytes_out;

  if (host.ip[0] != '\0') {
    const int iday_index = dayIndex();
    if (!isDaySlot(iday_index)) {
      reportDiagnostic("In [%s] #1 Invalid iday_index value [%d]", "ProcessIPTableRow", iday_index);
      return;
    }
    if (fileDate_ >= start_date) {
      SetDailyBandwidthForHost(iday_index, bytes, amounts, readings, newDate_);
    } else {
      amounts[iday_index] = bytes;  // a listing before the range: its reading stands alone
    }
    readings[iday_index] = bytes;
  } else {
    const int iday_index = start_date == 0 ? 0 : dayIndex();
    if (!isDaySlot(iday_index)) {
      reportDiagnostic("In [%s] #2 Invalid iday_index value [%d]", "ProcessIPTableRow", iday_index);
      return;
    }
    copyText(host.ip, pHostLookup);
    amounts[iday_index] = bytes;
    readings[iday_index] = bytes;
    if (start_date == 0) {
      start_date = fileDate_;
    }
  }
  if (fileDate_ > end_date) {
    end_date = fileDate_;
  }
}
