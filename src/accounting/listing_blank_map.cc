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

#include "accounting/listing_parser.h"
#include "accounting/listing_source.h"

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
    bits |= static_cast<std::uint64_t>(isListingBlank(bytes[i])) << i;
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

}  // namespace

int readBufferedListing(const char* bytes, std::size_t size, ListingRows& rows) {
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
  int rowCount = 0;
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
      ++rowCount;
      if (!holdsNul) {
        // The texts are read in place, cut to their fields.
        const RowText inPlace{
            std::string_view(bytes + first[1], std::min(bytesLength, sizeof row.sBytes - 1)),
            std::string_view(bytes + first[6], std::min(sourceLength, sizeof row.sSource - 1)),
            std::string_view(bytes + first[7],
                             std::min(destinationLength, sizeof row.sDestination - 1))};
        rows.add(inPlace, sourceLength, destinationLength);
      } else {
        copyToken(row.sBytes, bytes, first[1], bytesLength);
        copyToken(row.sSource, bytes, first[6], sourceLength);
        copyToken(row.sDestination, bytes, first[7], destinationLength);
        rows.add(RowText{row.sBytes, row.sSource, row.sDestination}, sourceLength,
                 destinationLength);
      }
    }
    std::copy(starts.begin() + static_cast<std::ptrdiff_t>(used),
              starts.begin() + static_cast<std::ptrdiff_t>(startCount), starts.begin());
    startCount -= used;
  }
  return rowCount;  // tokens left over are a row cut short by the end of the stream
}
