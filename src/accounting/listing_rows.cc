#include "accounting/listing_rows.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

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

// "0.0.0.0" and "anywhere" begin any address as iptables prints it, "::/0" as ip6tables does. The
// first character rules out nearly every host at once.
bool isAnyAddress(std::string_view text) {
  if (text.empty()) {
    return false;
  }
  switch (text[0]) {
    case '0':
      return text.starts_with("0.0.0.0");
    case 'a':
    case 'A':
      return startsWithIgnoreCase(text, "anywhere");
    case ':':
      return text.starts_with("::/0");
    default:
      return false;
  }
}

// Whether a row counts for its destination (incoming) rather than its source.
// Left to the row, any address as source makes it incoming; any other row (any address as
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

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

bool isScaleLetter(char c) {
  const char scale = asciiLower(c);
  return scale == 'k' || scale == 'm' || scale == 'g' || scale == 't';
}

// A packet or byte counter: digits, and a scale letter when the listing was taken without -x.
bool isCounter(std::string_view text) {
  std::size_t digits = 0;
  while (digits < text.size() && isDigit(text[digits])) {
    ++digits;
  }
  if (digits == 0 || digits == text.size()) {
    return digits > 0;
  }
  return digits + 1 == text.size() && isScaleLetter(text[digits]);
}

// The same for token i of a line. Every row asks it twice, so a token of up to 15 bytes is
// tested at once, from one 16-byte load: a bit per byte that is a digit, and the first blank
// (the same blanks as the blank map's) ends the token.
bool isCounter(const ListingLine& line, std::size_t i) {
#if defined(__SSE2__)
  static_assert(ListingLine::kReadable >= 16);
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.bytes + line.starts[i]));
  // v - '0' lies in 0..9 for digits only, v - '\t' in 0..4 for '\t' to '\r' only.
  const __m128i digitOffset = _mm_sub_epi8(v, _mm_set1_epi8('0'));
  const __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(digitOffset, _mm_set1_epi8(9)), digitOffset);
  const __m128i controlOffset = _mm_sub_epi8(v, _mm_set1_epi8('\t'));
  const __m128i control =
      _mm_cmpeq_epi8(_mm_min_epu8(controlOffset, _mm_set1_epi8(4)), controlOffset);
  const __m128i blank = _mm_or_si128(control, _mm_cmpeq_epi8(v, _mm_set1_epi8(' ')));
  const auto blanks = static_cast<std::uint32_t>(_mm_movemask_epi8(blank));
  if (blanks != 0) {
    const auto digits = static_cast<std::uint32_t>(_mm_movemask_epi8(digit));
    const int length = std::countr_zero(blanks);
    const std::uint32_t all = (std::uint32_t{1} << length) - 1;
    // All digits; or all but the last, and the last a scale letter.
    return length > 0 &&
           ((digits & all) == all || (length >= 2 && (digits & (all >> 1)) == (all >> 1) &&
                                      isScaleLetter(line.bytes[line.starts[i] + length - 1])));
  }
#endif
  return isCounter(line.token(i));
}

// Whether token i is the opt column: the fragment flags, "--" for most rules. Read from the
// bytes, as a token is followed by a blank and kReadable bytes can be read from its start.
bool isOpt(const ListingLine& line, std::size_t i) {
  static_assert(ListingLine::kReadable >= 3);
  const char* text = line.bytes + line.starts[i];
  return (text[0] == '-' || text[0] == '!') && (text[1] == '-' || text[1] == 'f') &&
         isListingBlank(text[2]);
}

// Whether text can only be an address, never an interface name: the kernel refuses ':' and '/'
// in interface names, and a dotted quad or "anywhere" is taken for an address.
bool isAddressOnly(std::string_view text) {
  if (text.starts_with('!')) {
    text.remove_prefix(1);
  }
  if (text.find_first_of(":/") != std::string_view::npos || isAnyAddress(text)) {
    return true;
  }
  int dots = 0;
  for (char c : text) {
    if (c == '.') {
      ++dots;
    } else if (!isDigit(c)) {
      return false;
    }
  }
  return dots == 3;
}

// Where the source column stands among a row's tokens (the destination follows it), or 0 when
// the line ends before its destination.
std::size_t sourceColumn(const ListingLine& line) {
  std::size_t source = 0;
  if (line.count > 3 && isOpt(line, 3)) {
    source = 6;  // pkts bytes prot opt in out
  } else if (line.count > 4 && isOpt(line, 4)) {
    source = 7;  // pkts bytes target prot opt in out
  } else if (line.count > 5 && isAddressOnly(line.token(5))) {
    source = 5;  // pkts bytes prot in out, opt blank
  } else {
    source = 6;  // pkts bytes target prot in out, opt blank
  }
  return source + 1 < line.count ? source : 0;
}

// A host text with a NUL would be cut short by every C string that holds it.
bool holdsNul(std::string_view text) {
  bool nul = false;
  for (char c : text) {
    nul |= c == '\0';
  }
  return nul;
}

// How a passed-over line is quoted: its first tokens, one blank apart, cut to 60 characters,
// with every byte that is not printable ASCII shown as '?'.
std::string quoteOf(const ListingLine& line) {
  constexpr std::size_t kQuote = 60;
  std::string quote;
  for (std::size_t i = 0; i < line.count; ++i) {
    if (i > 0) {
      quote += ' ';
    }
    quote += line.token(i);
  }
  bool cut = line.more;
  if (quote.size() > kQuote) {
    quote.resize(kQuote);
    cut = true;
  }
  for (char& c : quote) {
    if (c < ' ' || c > '~') {
      c = '?';
    }
  }
  return cut ? quote + "..." : quote;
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
    : name_(szLogFile != nullptr ? szLogFile : ""),
      table_(table),
      direction_(iDirection),
      newDate_(iLogFileIsOnANewDate),
      fileDate_(listingDateOf(szLogFile)) {}

ListingRows ListingRows::noting(HostTable& table, int iDirection) {
  ListingRows rows(nullptr, table, iDirection, 0);
  rows.noting_ = true;
  return rows;
}

void ListingRows::addLine(const ListingLine& line) {
  if (line.count == 0) {
    return;  // a blank line
  }
  const bool counted = line.count >= 2 && isCounter(line, 0) && isCounter(line, 1);
  const std::size_t source = counted ? sourceColumn(line) : 0;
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
  // their first 19 characters would otherwise be counted as one host.
  if (isHost(host) && host.size() <= kAddressField && !(line.mayHoldNul && holdsNul(host))) {
    fold(incoming, host, line.token(1).substr(0, kCounterField));
  }
}

void ListingRows::passOver(const ListingLine& line) const {
  if (noting_) {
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
  const double bytes = bytesTextToNumber(bytesText, chBytesMeasurementUnitType);
  const int slot = slotOf(pHostLookup);
  if (slot < 0) {
    return;  // the table is full
  }
  data_t& host = table_[static_cast<std::size_t>(slot)];
  double* amounts = incoming ? host.bytes_in : host.bytes_out;
  double* readings = incoming ? host.previous_bytes_in : host.previous_bytes_out;
  if (noting_) {
    if (host.ip[0] == '\0') {
      copyText(host.ip, pHostLookup);
      amounts[0] = bytes;
    }
    return;
  }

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
