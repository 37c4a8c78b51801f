#include "accounting/listing_rows.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "accounting/host_address.h"
#include "accounting/listing_columns.h"
#include "accounting/listing_parser.h"
#include "platform/diagnostics.h"
#include "platform/text.h"

namespace {

constexpr std::size_t kAddressField = MAX_IPADDRESS_LENGTH - 1;
constexpr std::size_t kCounterField = sizeof ipt_data_t::sBytes - 1;

bool sameHost(const char* ip, std::string_view host) {
  // Hosts are written the same way in every listing: an exact match is the usual answer.
  if (host.size() < MAX_IPADDRESS_LENGTH && std::memcmp(ip, host.data(), host.size()) == 0 &&
      ip[host.size()] == '\0') {
    return true;
  }
  return equalsIgnoreCase(ip, host);
}

// Whether a row counts for its destination (incoming) rather than its source. When the caller
// leaves it to the row, any address as source makes it incoming; any other row (any address as
// destination, or two specific addresses) is the source's outgoing traffic.
bool isIncoming(int iDirection, std::string_view source) {
  if (iDirection != UNKNOWN_DATA) {
    return iDirection == INCOMING_DATA;
  }
  return isAnyAddress(source);
}

// The text a row names its host by: the other side of each row is any address, and an empty
// text would take a free slot and leave it looking free.
bool isHost(std::string_view text) {
  return !text.empty() && !isAnyAddress(text);
}

bool isDaySlot(int index) {
  return index >= 0 && index < MAX_RANGE;
}

// A host text with a NUL would be cut short by every C string that holds it.
bool holdsNul(std::string_view text) {
  return text.find('\0') != std::string_view::npos;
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
                         int /*iLogFileIsOnANewDate*/)
    : ListingRows(szLogFile, table, iDirection, Mode::kFold) {}

ListingRows::ListingRows(const char* szLogFile, HostTable& table, int iDirection, Mode mode)
    : name_(szLogFile != nullptr ? szLogFile : ""),
      table_(table),
      direction_(iDirection),
      mode_(mode),
      fileDate_(listingDateOf(szLogFile)) {}

ListingRows ListingRows::readings(const char* szLogFile, HostTable& table, int iDirection) {
  return ListingRows(szLogFile, table, iDirection,
                     szLogFile != nullptr ? Mode::kReadings : Mode::kQuietReadings);
}

void ListingRows::addLine(const ListingLine& line) {
  if (line.count == 0) {
    return;  // a blank line
  }
  const std::size_t source = sourceColumnOf(line);
  if (source == 0) {
    passOver(line);
    return;
  }
  ++rows_;
  // The source is looked at only when the row decides the direction.
  const bool incoming = direction_ == UNKNOWN_DATA ? isIncoming(direction_, line.token(source))
                                                   : direction_ == INCOMING_DATA;
  const std::string_view host = line.token(incoming ? source + 1 : source);
  // A host text longer than its field is refused rather than cut: two long texts that share
  // their first 45 characters would otherwise be counted as one host.
  if (isHost(host) && host.size() <= kAddressField && !(line.mayHoldNul && holdsNul(host))) {
    fold(incoming, host, line.token(1).substr(0, kCounterField));
  }
}

void ListingRows::passOver(const ListingLine& line) const {
  if (mode_ == Mode::kQuietReadings) {
    return;  // the listing is being read again: its lines were reported the first time
  }
  std::fflush(stdout);
  std::fprintf(stderr, "vellumtap: %s line %zu is not a rule row, passed over: [%s]\n", name_,
               line.number, quoteOf(line).c_str());
}

void ListingRows::apply(const RowText& row) {
  if (row.source.empty() && row.destination.empty()) {
    return;
  }
  const bool incoming = isIncoming(direction_, row.source);
  const std::string_view host = incoming ? row.destination : row.source;
  if (isHost(host)) {
    fold(incoming, host, row.bytes);
  }
}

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

void ListingRows::fold(bool incoming, std::string_view pHostLookup, std::string_view bytesText) {
  // An IPv6 host is kept in one text however the listing wrote it, so that it matches the names
  // and static entries of the same host.
  std::string canonical;
  if (pHostLookup.find(':') != std::string_view::npos) {
    canonical = canonicalHost(pHostLookup);
    pHostLookup = canonical;
  }
  const double bytes = bytesTextToNumber(bytesText, chBytesMeasurementUnitType);
  const int slot = slotOf(pHostLookup);
  if (slot < 0) {
    return;  // the table is full
  }
  data_t& host = table_[static_cast<std::size_t>(slot)];
  double* amounts = incoming ? host.bytes_in : host.bytes_out;
  double* readings = incoming ? host.previous_bytes_in : host.previous_bytes_out;
  double& last = incoming ? host.last_bytes_in : host.last_bytes_out;
  const std::size_t key = 2 * static_cast<std::size_t>(slot) + (incoming ? 1 : 0);
  Listed& listed = listed_[key];
  // A further rule of the host in this direction: its counter adds to the listing's reading,
  // which is folded again from where the slot stood before the listing. Folded one after the
  // other, a lower second counter would pass for a reset and a higher one for growth.
  const bool again = seen_.test(key);
  const double reading = again ? listed.reading + bytes : bytes;

  if (mode_ != Mode::kFold) {
    if (host.ip[0] == '\0') {
      copyText(host.ip, pHostLookup);
    }
    amounts[0] = reading;
    listed.reading = reading;
    seen_.set(key);
    return;
  }

  int iday_index = 0;
  if (host.ip[0] != '\0') {
    iday_index = dayIndex();
    if (!isDaySlot(iday_index)) {
      reportDiagnostic("In [%s] #1 Invalid iday_index value [%d]", "ProcessIPTableRow", iday_index);
      return;
    }
    if (again) {
      amounts[iday_index] = listed.amount;
      last = listed.last;
    } else {
      listed.amount = amounts[iday_index];
      listed.last = last;
    }
    if (fileDate_ >= start_date) {
      // The latest reading, however old: after a day or a weekend without a listing the counter
      // has only grown by what those days carried, not by all it holds.
      SetDailyBandwidthForHost(iday_index, reading, amounts, last);
    } else {
      amounts[iday_index] = reading;  // a listing before the range: its reading stands alone
    }
  } else {
    iday_index = start_date == 0 ? 0 : dayIndex();
    if (!isDaySlot(iday_index)) {
      reportDiagnostic("In [%s] #2 Invalid iday_index value [%d]", "ProcessIPTableRow", iday_index);
      return;
    }
    copyText(host.ip, pHostLookup);
    amounts[iday_index] = reading;
    listed.amount = 0;
    listed.last = 0;
    if (start_date == 0) {
      start_date = fileDate_;
    }
  }
  readings[iday_index] = reading;
  last = reading;
  listed.reading = reading;
  seen_.set(key);
  if (fileDate_ > end_date) {
    end_date = fileDate_;
  }
}
