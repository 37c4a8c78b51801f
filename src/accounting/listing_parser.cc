#include "accounting/listing_parser.h"

#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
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
  static constexpr std::size_t kBlock = 32768;
  // Blank bytes kept after the data: room for a 64-byte blank map word and for fixed-size field
  // copies that run past the data's end.
  static constexpr std::size_t kPadding = 64;

  explicit ListingReader(ListingSource source) : source_(source) {}

  // Reads the first block, to the end of the stream if it fits. True when the whole stream is in
  // the buffer (data() and size()); reading on is then never needed.
  bool readWhole() {
    std::size_t n = 0;
    bool ended = false;
    while (n < kBlock) {
      const std::size_t got = source_.read(buffer_.data() + n, kBlock - n);
      if (got == 0) {
        ended = true;
        break;
      }
      n += got;
    }
    pos_ = buffer_.data();
    end_ = pos_ + n;
    std::memset(buffer_.data() + n, ' ', kPadding);
    return ended;
  }

  const char* data() const { return buffer_.data(); }
  std::size_t size() const { return static_cast<std::size_t>(end_ - buffer_.data()); }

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
    const std::size_t n = source_.read(buffer_.data(), kBlock);
    pos_ = buffer_.data();
    end_ = pos_ + n;
    return n > 0;
  }

  ListingSource source_;
  // Large enough for a whole listing of a full table (about 18 KB) in one read.
  std::array<char, kBlock + kPadding> buffer_;  // filled by read before any byte is looked at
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

// A row's three used texts as C strings would read them: each ends at its first NUL and is cut to
// its field (24 characters for the counter, 19 for an address).
struct RowText {
  std::string_view bytes;
  std::string_view source;
  std::string_view destination;
};

RowText textOf(const ipt_data_t& data) {
  return {data.sBytes, data.sSource, data.sDestination};
}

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
int slotOf(ListingContext& ctx, const HostTable& table, std::string_view host) {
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

void applyRow(ListingContext& ctx, int iDirection, const RowText& row, HostTable& tBandwidthUsage,
              int iLogFileIsOnANewDate) {
  if (row.source.empty() && row.destination.empty()) {
    return;
  }
  const int direction = rowDirection(iDirection, row);
  const bool incoming = direction == INCOMING_DATA;
  const std::string_view pHostLookup = incoming ? row.destination : row.source;
  // An empty host text would take a free slot and leave it looking free.
  if (pHostLookup.empty() || isAnyAddress(pHostLookup)) {
    return;
  }
  const double bytes = bytesTextToNumber(row.bytes, chBytesMeasurementUnitType);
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
// first 19 characters would otherwise be counted as one host. A NUL inside it (the text ends
// before the token does) would cut it too.
bool hostFitsField(int iDirection, const RowText& row, std::size_t sourceLength,
                   std::size_t destinationLength) {
  const bool incoming = rowDirection(iDirection, row) == INCOMING_DATA;
  const std::string_view host = incoming ? row.destination : row.source;
  const std::size_t length = incoming ? destinationLength : sourceLength;
  return length < MAX_IPADDRESS_LENGTH && host.size() == length;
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
  applyRow(ctx, iDirection, textOf(data), tBandwidthUsage, iLogFileIsOnANewDate);
}

namespace {

// Which of the 64 bytes from `bytes` are blanks, as bits (bit i for byte i).
std::uint64_t blankBits(const char* bytes) {
#if defined(__SSE2__)
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i tab = _mm_set1_epi8('\t');
  const __m128i controlSpan = _mm_set1_epi8('\r' - '\t');
  std::uint64_t bits = 0;
  for (int part = 0; part < 4; ++part) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part));
    // '\t' to '\r' are five consecutive codes: v - '\t' lies in 0..4 for them only.
    const __m128i offset = _mm_sub_epi8(v, tab);
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(offset, controlSpan), offset);
    const __m128i blank = _mm_or_si128(control, _mm_cmpeq_epi8(v, space));
    const auto mask = static_cast<std::uint16_t>(_mm_movemask_epi8(blank));
    bits |= static_cast<std::uint64_t>(mask) << (16 * part);
  }
  return bits;
#else
  std::uint64_t bits = 0;
  for (int i = 0; i < 64; ++i) {
    bits |= static_cast<std::uint64_t>(isBlank(bytes[i])) << i;
  }
  return bits;
#endif
}

// The number of set bits. std::popcount is a library call on x86-64 builds for the baseline
// instruction set; this is a dozen plain operations.
int bitCount(std::uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555U;
  x = (x & 0x3333333333333333U) + ((x >> 2) & 0x3333333333333333U);
  x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0fU;
  return static_cast<int>((x * 0x0101010101010101U) >> 56);
}

// Appends the positions of the set bits of `bits`, counted from `base`. Eight positions are
// written whatever the count, so the usual word (a handful of tokens) costs no branch; `out`
// keeps room for them.
inline __attribute__((always_inline)) void appendPositions(std::uint32_t* out, std::size_t& count,
                                                           std::uint64_t bits, std::uint32_t base) {
  const int total = bitCount(bits);
  std::uint32_t* at = out + count;
  // The top bit set as well changes no position that counts, and spares countr_zero its test
  // for zero: a branch that would go wrong once per word, where the positions run out.
  constexpr std::uint64_t kTop = std::uint64_t{1} << 63;
#pragma GCC unroll 8
  for (int i = 0; i < 8; ++i) {
    at[i] = base + static_cast<std::uint32_t>(std::countr_zero(bits | kTop));
    bits &= bits - 1;
  }
  for (int i = 8; i < total; ++i) {
    at[i] = base + static_cast<std::uint32_t>(std::countr_zero(bits | kTop));
    bits &= bits - 1;
  }
  count += static_cast<std::size_t>(total);
}

// The length of the token at `first`, from the blank map: the distance to the next blank, or 64
// for any token of 64 bytes or more (every field is shorter, so such a token is cut or refused
// whatever its full length).
std::size_t tokenLength(const std::uint64_t* blanks, std::uint32_t first) {
  const std::uint32_t word = first / 64;
  const std::uint32_t shift = first % 64;
  // The next word's bits follow; shifted in two steps, as a shift by 64 is undefined.
  const std::uint64_t window = (blanks[word] >> shift) | ((blanks[word + 1] << 1) << (63 - shift));
  return static_cast<std::size_t>(std::countr_zero(window));
}

// Copies a token that starts inside a buffer with ListingReader::kPadding bytes behind its data:
// a fixed-size copy, then the terminator where the token (or the field) ends.
template <std::size_t Size>
void copyToken(char (&field)[Size], const char* bytes, std::uint32_t first, std::size_t length) {
  static_assert(Size <= ListingReader::kPadding);
  std::memcpy(field, bytes + first, Size - 1);
  field[std::min(length, Size - 1)] = '\0';
}

// What a listing's rows go into.
struct RowTarget {
  ListingContext ctx;
  HostTable& table;
  int iDirection;
  int iLogFileIsOnANewDate;

  void add(const RowText& row, std::size_t sourceLength, std::size_t destinationLength) {
    if (hostFitsField(iDirection, row, sourceLength, destinationLength)) {
      applyRow(ctx, iDirection, row, table, iLogFileIsOnANewDate);
    }
  }
};

// A whole listing held in memory, with blank padding behind it. A map of its blanks, 64 bytes to
// a word, gives where each token starts and how long it is; each run of eight tokens is a row.
// This reads the same rows as the streaming path below, without a branch per byte.
int readBufferedListing(const char* bytes, std::size_t size, RowTarget& target) {
  const std::string_view text(bytes, size);
  const std::size_t mark = text.find("destination");
  const std::size_t lineEnd = mark == std::string_view::npos ? mark : text.find('\n', mark);
  if (lineEnd == std::string_view::npos) {
    return 0;
  }
  const std::size_t from = lineEnd + 1;
  // A NUL ends a text early, as the C strings of the fields read it; listings without one (all
  // real ones) are read in place.
  const bool holdsNul = std::memchr(bytes + from, '\0', size - from) != nullptr;
  const std::size_t firstWord = from / 64;
  // The word that holds position `size` (a blank of the padding) ends the last token; one more
  // word of blanks lets a token's length be read from any two words in a row.
  const std::size_t lastWord = size / 64;
  std::array<std::uint64_t, ListingReader::kBlock / 64 + 2> blanks;  // written before read
  for (std::size_t word = firstWord; word <= lastWord; ++word) {
    blanks[word] = blankBits(bytes + word * 64);
  }
  blanks[firstWord] |= ~(~std::uint64_t{0} << (from % 64));  // the header and what came before
  blanks[lastWord + 1] = ~std::uint64_t{0};

  constexpr std::size_t kChunkWords = 16;
  // A chunk holds at most 32 token starts per word; less than a row's worth may be carried in,
  // and eight positions are written past the count.
  std::array<std::uint32_t, kChunkWords * 32 + 8 + 8> starts;  // written before read
  std::size_t startCount = 0;
  ipt_data_t row;
  resetIPT(row);
  int rows = 0;
  std::uint64_t carry = 0;  // 1 when the byte before the word belongs to a token
  for (std::size_t word = firstWord; word <= lastWord;) {
    for (const std::size_t stop = std::min(lastWord + 1, word + kChunkWords); word < stop; ++word) {
      const std::uint64_t tokenBits = ~blanks[word];
      const std::uint64_t startBits = tokenBits & ~((tokenBits << 1) | carry);
      carry = tokenBits >> 63;
      appendPositions(starts.data(), startCount, startBits, static_cast<std::uint32_t>(word * 64));
    }
    std::size_t used = 0;
    for (; used + 8 <= startCount; used += 8) {
      const std::uint32_t* first = starts.data() + used;
      const std::size_t bytesLength = tokenLength(blanks.data(), first[1]);
      const std::size_t sourceLength = tokenLength(blanks.data(), first[6]);
      const std::size_t destinationLength = tokenLength(blanks.data(), first[7]);
      ++rows;
      if (!holdsNul) {
        // The texts are read in place, cut to their fields.
        const RowText inPlace{
            std::string_view(bytes + first[1], std::min(bytesLength, sizeof row.sBytes - 1)),
            std::string_view(bytes + first[6], std::min(sourceLength, sizeof row.sSource - 1)),
            std::string_view(bytes + first[7],
                             std::min(destinationLength, sizeof row.sDestination - 1))};
        target.add(inPlace, sourceLength, destinationLength);
      } else {
        copyToken(row.sBytes, bytes, first[1], bytesLength);
        copyToken(row.sSource, bytes, first[6], sourceLength);
        copyToken(row.sDestination, bytes, first[7], destinationLength);
        target.add(textOf(row), sourceLength, destinationLength);
      }
    }
    std::copy(starts.begin() + static_cast<std::ptrdiff_t>(used),
              starts.begin() + static_cast<std::ptrdiff_t>(startCount), starts.begin());
    startCount -= used;
  }
  return rows;  // tokens left over are a row cut short by the end of the stream
}

int readListing(ListingSource source, const char* szLogFile, HostTable& tBandwidthUsage,
                int iDirection, int iLogFileIsOnANewDate) {
  RowTarget target{.ctx = {},
                   .table = tBandwidthUsage,
                   .iDirection = iDirection,
                   .iLogFileIsOnANewDate = iLogFileIsOnANewDate};
  target.ctx.fileDate = listingDateOf(szLogFile);
  ListingReader in(source);
  if (in.readWhole()) {
    return readBufferedListing(in.data(), in.size(), target);
  }
  // A stream longer than one block is read token by token as it comes.
  if (!skipPastHeader(in)) {
    return 0;
  }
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
    target.add(textOf(row), lengths[6], lengths[7]);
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
