#include "accounting/listing_columns.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <bit>
#include <cstdint>

namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

bool isScaleLetter(char c) {
  const char scale = asciiLower(c);
  return scale == 'k' || scale == 'm' || scale == 'g' || scale == 't';
}

std::size_t digitsFrom(std::string_view text, std::size_t at) {
  while (at < text.size() && isDigit(text[at])) {
    ++at;
  }
  return at;
}

// A packet or byte counter: digits; when the listing was taken without -x, a scale letter after
// them, with a fraction before it where the tool printed one ("1.5M").
bool isCounter(std::string_view text) {
  const std::size_t whole = digitsFrom(text, 0);
  if (whole == 0) {
    return false;
  }
  std::size_t end = whole;
  if (end < text.size() && text[end] == '.') {
    end = digitsFrom(text, end + 1);
    if (end == whole + 1 || end == text.size()) {
      return false;  // a point needs digits after it and a scale letter after those
    }
  }
  return end == text.size() || (end + 1 == text.size() && isScaleLetter(text[end]));
}

// The same for token i of a line. Every row asks it twice, so a token of up to 15 bytes is
// tested at once, from one 16-byte load: a bit per byte that is a digit, and the first blank
// (the same blanks as the blank map's) ends the token. Only the usual forms are settled there;
// any other token (a fraction, a word) is left to the full test.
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
    if (length > 0 &&
        ((digits & all) == all || (length >= 2 && (digits & (all >> 1)) == (all >> 1) &&
                                   isScaleLetter(line.bytes[line.starts[i] + length - 1])))) {
      return true;
    }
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

}  // namespace

std::size_t sourceColumnOf(const ListingLine& line) {
  if (line.count < 2 || !isCounter(line, 0) || !isCounter(line, 1)) {
    return 0;
  }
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
