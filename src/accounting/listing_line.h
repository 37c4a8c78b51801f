#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

// How the tokenizers hand a line of a listing to the row rules.

// The white space that separates a listing's tokens: ' ' and '\t' to '\r' (line ends included).
inline bool isListingBlank(char c) {
  return c == ' ' || static_cast<unsigned char>(c - '\t') <= '\r' - '\t';
}

// One line of a listing as a tokenizer hands it to the row rules: where its first tokens start
// in a buffer, and the map of that buffer's blanks, which tells where each token ends. A token's
// length is worked out only when a rule asks for it: most rows need only five of their tokens.

struct ListingLine {
  // pkts bytes target prot opt in out source destination: nothing after them is read.
  static constexpr std::size_t kKept = 9;
  // Tokens are seen through at most this many bytes: every field is shorter, so a longer token
  // is cut or refused whatever its full length.
  static constexpr std::size_t kTokenView = 64;

  // Bytes that may be read from any token's start, blanks included: enough for a 16-byte load.
  static constexpr std::size_t kReadable = 16;

  // The buffer the tokens lie in; every token is followed by a blank within it, and kReadable
  // bytes can be read from each token's start.
  const char* bytes = nullptr;
  // Bit i of word w is set when bytes[64 * w + i] is a blank; the word after a token's word is
  // readable.
  const std::uint64_t* blanks = nullptr;
  // Where the first `count` tokens start; one more slot takes the starts of tokens not kept.
  std::array<std::uint32_t, kKept + 1> starts{};
  std::size_t count = 0;   // tokens kept
  bool more = false;       // the line holds more tokens than were kept
  std::size_t number = 0;  // the line's number in the listing, from 1
  bool mayHoldNul = true;  // false when the buffer is known to hold no NUL byte

  // Token i (below count), cut to kTokenView bytes.
  std::string_view token(std::size_t i) const {
    const std::uint32_t first = starts[i];
    const std::uint32_t word = first / 64;
    const std::uint32_t shift = first % 64;
    // The next word's bits follow; shifted in two steps, as a shift by 64 is undefined.
    const std::uint64_t window =
        (blanks[word] >> shift) | ((blanks[word + 1] << 1) << (63 - shift));
    return {bytes + first, static_cast<std::size_t>(std::countr_zero(window))};
  }
};
