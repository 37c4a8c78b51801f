#include "accounting/listing_blank_map.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "accounting/listing_source.h"

namespace {

// Which of the 64 bytes from `bytes` are blanks, and which of those end a line, as bits (bit i
// for byte i).
struct BlankBits {
  std::uint64_t blank = 0;
  std::uint64_t lineEnd = 0;
};

BlankBits blankBits(const char* bytes) {
  BlankBits bits;
#if defined(__SSE2__)
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i tab = _mm_set1_epi8('\t');
  const __m128i newline = _mm_set1_epi8('\n');
  const __m128i controlSpan = _mm_set1_epi8('\r' - '\t');
  for (int part = 0; part < 4; ++part) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part));
    // '\t' to '\r' are five consecutive codes: v - '\t' lies in 0..4 for them only.
    const __m128i offset = _mm_sub_epi8(v, tab);
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(offset, controlSpan), offset);
    const __m128i blank = _mm_or_si128(control, _mm_cmpeq_epi8(v, space));
    const auto blankMask = static_cast<std::uint16_t>(_mm_movemask_epi8(blank));
    const auto lineMask = static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, newline)));
    bits.blank |= static_cast<std::uint64_t>(blankMask) << (16 * part);
    bits.lineEnd |= static_cast<std::uint64_t>(lineMask) << (16 * part);
  }
#else
  for (int i = 0; i < 64; ++i) {
    bits.blank |= static_cast<std::uint64_t>(isListingBlank(bytes[i])) << i;
    bits.lineEnd |= static_cast<std::uint64_t>(bytes[i] == '\n') << i;
  }
#endif
  return bits;
}

}  // namespace

int readBufferedListing(const char* bytes, std::size_t size, ListingRows& rows) {
  const std::string_view text(bytes, size);
  const std::size_t mark = text.find("destination");
  const std::size_t lineEnd = mark == std::string_view::npos ? mark : text.find('\n', mark);
  if (lineEnd == std::string_view::npos) {
    return 0;
  }
  const std::size_t from = lineEnd + 1;
  const std::size_t firstWord = from / 64;
  // The word that holds position `size` (a blank of the padding) ends the last token; one more
  // word of blanks lets a token's length be read from any two words in a row.
  const std::size_t lastWord = size / 64;
  constexpr std::size_t kWords = ListingReader::kBlock / 64 + 2;
  std::array<std::uint64_t, kWords> blanks;    // written before read
  std::array<std::uint64_t, kWords> lineEnds;  // written before read
  for (std::size_t word = firstWord; word <= lastWord; ++word) {
    const BlankBits bits = blankBits(bytes + word * 64);
    blanks[word] = bits.blank;
    lineEnds[word] = bits.lineEnd;
  }
  const std::uint64_t before = ~(~std::uint64_t{0} << (from % 64));  // the header and before it
  blanks[firstWord] |= before;
  lineEnds[firstWord] &= ~before;
  blanks[lastWord + 1] = ~std::uint64_t{0};

  ListingLine line;
  line.bytes = bytes;
  line.blanks = blanks.data();
  line.mayHoldNul = std::memchr(bytes + from, '\0', size - from) != nullptr;
  line.number = 1;  // one more than the lines up to the header's end
  for (std::size_t at = text.find('\n'); at < from; at = text.find('\n', at + 1)) {
    ++line.number;
  }
  std::size_t tokens = 0;   // on the current line, kept or not
  std::uint64_t carry = 0;  // 1 when the byte before the word belongs to a token
  for (std::size_t word = firstWord; word <= lastWord; ++word) {
    const std::uint64_t tokenBits = ~blanks[word];
    std::uint64_t starts = tokenBits & ~((tokenBits << 1) | carry);
    carry = tokenBits >> 63;
    const auto base = static_cast<std::uint32_t>(word * 64);
    // Each line end in the word closes the line that the token starts below it belong to.
    for (std::uint64_t ends = lineEnds[word];; ends &= ends - 1) {
      const std::uint64_t below = ends != 0 ? (ends & (~ends + 1)) - 1 : ~std::uint64_t{0};
      for (std::uint64_t mine = starts & below; mine != 0; mine &= mine - 1) {
        // Starts past the kept ones all land in the spare last slot.
        line.starts[std::min(tokens, ListingLine::kKept)] =
            base + static_cast<std::uint32_t>(std::countr_zero(mine));
        ++tokens;
      }
      starts &= ~below;
      if (ends == 0) {
        break;
      }
      if (tokens > 0) {
        line.count = std::min(tokens, ListingLine::kKept);
        line.more = tokens > ListingLine::kKept;
        rows.addLine(line);
        tokens = 0;
      }
      ++line.number;  // a blank line is numbered but never handed on
    }
  }
  if (tokens > 0) {
    line.count = std::min(tokens, ListingLine::kKept);
    line.more = tokens > ListingLine::kKept;
    rows.addLine(line);  // the last line, without a line end
  }
  return rows.rows();
}

void mapBlanks(const char* bytes, std::size_t words, std::uint64_t* blanks) {
  for (std::size_t word = 0; word < words; ++word) {
    blanks[word] = blankBits(bytes + word * 64).blank;
  }
}
