#include "accounting/listing_parser.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <span>
#include <string_view>

#include "platform/diagnostics.h"
#include "platform/text.h"

namespace {

// The white space that separates a listing's tokens (line ends included), as a table: it is
// asked for every byte.
constexpr std::array<bool, 256> kBlank = [] {
  std::array<bool, 256> blank{};
  for (unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r'}) {
    blank[c] = true;
  }
  return blank;
}();

bool isBlank(char c) {
  return kBlank[static_cast<unsigned char>(c)];
}

// Where a listing's bytes come from: a stdio stream (the pipes of the live commands) or a file
// descriptor (the archive's files, read with no stdio layer in between).
struct ListingSource {
  std::FILE* file = nullptr;
  int fd = -1;

  std::size_t read(char* into, std::size_t size) const {
    if (file != nullptr) {
      return std::fread(into, 1, size, file);
    }
    for (;;) {
      const ssize_t n = ::read(fd, into, size);
      if (n >= 0) {
        return static_cast<std::size_t>(n);
      }
      if (errno != EINTR) {
        return 0;
      }
    }
  }
};

// Reads the source in large blocks and cuts tokens straight out of them: one block read per file
// keeps an archive scan close to the cost of the reads themselves. The scanning loops work on
// local pointers: the bytes are chars, which may alias anything, so a position kept in a member
// would be stored back to memory at every byte.
class ListingReader {
 public:
  explicit ListingReader(ListingSource source) : source_(source) {}

  int next() {
    if (pos_ == end_ && !refill()) {
      return EOF;
    }
    return static_cast<unsigned char>(*pos_++);
  }

  // Reads one white-space separated token, consumed whole with the blank after it, and keeps what
  // fits a field of `size` bytes (terminator included; a size of 0 keeps nothing). Returns the
  // token's full length, or 0 at the end of the stream.
  std::size_t token(char* field, std::size_t size) {
    const char* p = pos_;
    const char* end = end_;
    for (;;) {
      while (p != end && isBlank(*p)) {
        ++p;
      }
      if (p != end) {
        break;
      }
      if (!refill()) {
        if (size > 0) {
          field[0] = '\0';
        }
        return 0;
      }
      p = pos_;
      end = end_;
    }
    const std::size_t capacity = size > 0 ? size - 1 : 0;
    std::size_t length = 0;
    for (;;) {
      const char* first = p;
      while (p != end && !isBlank(*p)) {
        ++p;
      }
      const auto run = static_cast<std::size_t>(p - first);
      if (length < capacity) {
        const std::size_t kept = std::min(run, capacity - length);
        for (std::size_t i = 0; i < kept; ++i) {
          field[length + i] = first[i];
        }
      }
      length += run;
      if (p != end) {
        ++p;  // the blank that ended the token
        break;
      }
      if (!refill()) {
        p = pos_;
        break;
      }
      p = pos_;
      end = end_;
    }
    pos_ = p;
    if (size > 0) {
      field[std::min(length, capacity)] = '\0';
    }
    return length;
  }

 private:
  bool refill() {
    const std::size_t n = source_.read(buffer_.data(), buffer_.size());
    pos_ = buffer_.data();
    end_ = pos_ + n;
    return n > 0;
  }

  ListingSource source_;
  // Large enough for a whole listing of a full table (about 18 KB) in one read.
  std::array<char, 32768> buffer_;  // filled by read before any byte is looked at
  const char* pos_ = buffer_.data();
  const char* end_ = buffer_.data();
};

// Consumes every line up to and including the first that contains "destination". The match
// runs across the whole line, however long, so no line length can hide the header or leave its
// tail to be read as rows. False when no line holds it.
bool skipPastHeader(ListingReader& in) {
  static constexpr std::string_view kHeader = "destination";
  std::size_t matched = 0;
  bool found = false;
  for (int c = in.next(); c != EOF; c = in.next()) {
    if (c == '\n') {
      if (found) {
        return true;
      }
      matched = 0;
    } else if (!found) {
      // 'd' occurs only at the start of the word, so a mismatch can restart only on a 'd'.
      if (c == kHeader[matched]) {
        found = ++matched == kHeader.size();
      } else {
        matched = c == kHeader[0] ? 1 : 0;
      }
    }
  }
  return false;
}

// Letter case is folded by hand: these run several times per row, and the C library's tolower
// is a function call per character. Host texts and keywords are ASCII.
char asciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool startsWithFolded(const char* text, std::string_view lowerPrefix) {
  for (char want : lowerPrefix) {
    if (asciiLower(*text++) != want) {
      return false;  // also at the terminator, which matches no letter of the prefix
    }
  }
  return true;
}

bool sameHost(const char* a, const char* b) {
  for (; asciiLower(*a) == asciiLower(*b); ++a, ++b) {
    if (*a == '\0') {
      return true;
    }
  }
  return false;
}

bool isAnyAddress(const char* text) {
  return startsWithFolded(text, "0.0.0.0") || startsWithFolded(text, "anywhere");
}

int rowDirection(int iDirection, const ipt_data_t& data) {
  if (iDirection != UNKNOWN_DATA) {
    return iDirection;
  }
  if (isAnyAddress(data.sSource)) {
    return INCOMING_DATA;
  }
  if (isAnyAddress(data.sDestination)) {
    return OUTGOING_DATA;
  }
  return UNKNOWN_DATA;
}

bool isDaySlot(int index) {
  return index >= 0 && index < MAX_RANGE;
}

// What stays the same for every row of one listing: its date, the day index of that date (the
// calendar arithmetic is by far the dearest step of a row) and where the last host was found.
struct ListingContext {
  DateValue fileDate = 0;
  DateValue indexedStart = 0;
  int dayIndex = 0;
  bool indexKnown = false;
  int nextSlot = 0;
};

// GetDayIndex reports date values of fewer than 8 digits on every call; such dates are not
// cached, so each row still reports them as it always has.
int dayIndexOf(ListingContext& ctx) {
  const bool quiet = start_date >= 10000000 && ctx.fileDate >= 10000000;
  if (!quiet) {
    return GetDayIndex(start_date, ctx.fileDate);
  }
  if (!ctx.indexKnown || ctx.indexedStart != start_date) {
    ctx.dayIndex = GetDayIndex(start_date, ctx.fileDate);
    ctx.indexedStart = start_date;
    ctx.indexKnown = true;
  }
  return ctx.dayIndex;
}

// Rows of one listing come in the same host order every time, so the slot after the last one
// found is tried first. A match there is the slot the full scan would find: a host holds at
// most one slot and occupied slots have no gaps.
int slotOf(ListingContext& ctx, const HostTable& table, const char* host) {
  if (ctx.nextSlot < MAX_CLIENTCOUNT) {
    const char* ip = table[static_cast<std::size_t>(ctx.nextSlot)].ip;
    if (ip[0] != '\0' && sameHost(ip, host)) {
      return ctx.nextSlot++;
    }
  }
  const int slot = findHostSlot(table, host);
  ctx.nextSlot = slot + 1;
  return slot;
}

void applyRow(ListingContext& ctx, int iDirection, const ipt_data_t& data,
              HostTable& tBandwidthUsage, int iLogFileIsOnANewDate) {
  if (data.sSource[0] == '\0' && data.sDestination[0] == '\0') {
    return;
  }
  const int direction = rowDirection(iDirection, data);
  const bool incoming = direction == INCOMING_DATA;
  const char* pHostLookup = incoming ? data.sDestination : data.sSource;
  // An empty host text would take a free slot and leave it looking free.
  if (pHostLookup[0] == '\0' || isAnyAddress(pHostLookup)) {
    return;
  }
  const double bytes = ConvertBytesStringToNumber(data.sBytes, chBytesMeasurementUnitType);
  const int slot = slotOf(ctx, tBandwidthUsage, pHostLookup);
  if (slot < 0) {
    return;  // the table is full
  }
  data_t& host = tBandwidthUsage[static_cast<std::size_t>(slot)];
  double* amounts = incoming ? host.bytes_in : host.bytes_out;
  double* readings = incoming ? host.previous_bytes_in : host.previous_bytes_out;

  if (host.ip[0] != '\0') {
    const int iday_index = dayIndexOf(ctx);
    if (!isDaySlot(iday_index)) {
      reportDiagnostic("In [%s] #1 Invalid iday_index value [%d]", "ProcessIPTableRow", iday_index);
      return;
    }
    if (ctx.fileDate >= start_date) {
      SetDailyBandwidthForHost(iday_index, bytes, amounts, readings, iLogFileIsOnANewDate);
    } else {
      amounts[iday_index] = bytes;  // a listing before the range: its reading stands alone
    }
    readings[iday_index] = bytes;
  } else {
    const int iday_index = start_date == 0 ? 0 : dayIndexOf(ctx);
    if (!isDaySlot(iday_index)) {
      reportDiagnostic("In [%s] #2 Invalid iday_index value [%d]", "ProcessIPTableRow", iday_index);
      return;
    }
    copyText(host.ip, pHostLookup);
    amounts[iday_index] = bytes;
    readings[iday_index] = bytes;
    if (start_date == 0) {
      start_date = ctx.fileDate;
    }
  }
  if (ctx.fileDate > end_date) {
    end_date = ctx.fileDate;
  }
}

// A host text longer than its field is refused rather than cut: two long texts that share their
// first 19 characters would otherwise be counted as one host. A NUL inside it would cut it too.
bool hostFitsField(int iDirection, const ipt_data_t& data, std::size_t sourceLength,
                   std::size_t destinationLength) {
  const bool incoming = rowDirection(iDirection, data) == INCOMING_DATA;
  const char* host = incoming ? data.sDestination : data.sSource;
  const std::size_t length = incoming ? destinationLength : sourceLength;
  return length < MAX_IPADDRESS_LENGTH && std::strlen(host) == length;
}

}  // namespace

void resetIPT(ipt_data_t& data) {
  std::memset(&data, 0, sizeof data);
}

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

void ProcessIPTableRow(const char* pLogFileName, int iDirection, const ipt_data_t& data,
                       HostTable& tBandwidthUsage, int iLogFileIsOnANewDate) {
  ListingContext ctx;
  ctx.fileDate = listingDateOf(pLogFileName);
  applyRow(ctx, iDirection, data, tBandwidthUsage, iLogFileIsOnANewDate);
}

namespace {

int readListing(ListingSource source, const char* szLogFile, HostTable& tBandwidthUsage,
                int iDirection, int iLogFileIsOnANewDate) {
  ListingReader in(source);
  if (!skipPastHeader(in)) {
    return 0;
  }
  ListingContext ctx;
  ctx.fileDate = listingDateOf(szLogFile);
  int iHostsFound = 0;
  ipt_data_t row;
  resetIPT(row);
  // Only the byte counter and the two addresses are used; the other columns are skipped, not
  // copied.
  const std::array<std::span<char>, 8> fields = {std::span<char>(),
                                                 std::span<char>(row.sBytes),
                                                 std::span<char>(),
                                                 std::span<char>(),
                                                 std::span<char>(),
                                                 std::span<char>(),
                                                 std::span<char>(row.sSource),
                                                 std::span<char>(row.sDestination)};
  for (;;) {
    std::array<std::size_t, 8> lengths{};
    for (std::size_t i = 0; i < fields.size(); ++i) {
      lengths[i] = in.token(fields[i].data(), fields[i].size());
      if (lengths[i] == 0) {
        return iHostsFound;  // the stream ended, inside a row or between rows
      }
    }
    ++iHostsFound;
    if (hostFitsField(iDirection, row, lengths[6], lengths[7])) {
      applyRow(ctx, iDirection, row, tBandwidthUsage, iLogFileIsOnANewDate);
    }
  }
}

}  // namespace

int ProcessIPTablesOutput(std::FILE* f, const char* szLogFile, HostTable& tBandwidthUsage,
                          int iDirection, int iLogFileIsOnANewDate) {
  if (f == nullptr) {
    return 0;
  }
  return readListing(ListingSource{.file = f}, szLogFile, tBandwidthUsage, iDirection,
                     iLogFileIsOnANewDate);
}

int ProcessIPTablesOutput(int fd, const char* szLogFile, HostTable& tBandwidthUsage, int iDirection,
                          int iLogFileIsOnANewDate) {
  if (fd < 0) {
    return 0;
  }
  return readListing(ListingSource{.fd = fd}, szLogFile, tBandwidthUsage, iDirection,
                     iLogFileIsOnANewDate);
}
