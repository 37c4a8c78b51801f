#pragma once

#include <array>
#include <cstddef>
#include <cstdio>

// Where a listing's bytes come from, and the reader that takes them in large blocks: the whole
// listing at once when it fits one block, otherwise token by token as it streams in.

// The white space that separates a listing's tokens (line ends included), as a table: it is
// asked for every byte.
inline constexpr std::array<bool, 256> kListingBlank = [] {
  std::array<bool, 256> blank{};
  for (unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r'}) {
    blank[c] = true;
  }
  return blank;
}();

inline bool isListingBlank(char c) {
  return kListingBlank[static_cast<unsigned char>(c)];
}

// A stdio stream (the pipes of the live commands) or a file descriptor (the archive's files,
// read with no stdio layer in between). Exactly one of the two is set.
struct ListingSource {
  std::FILE* file = nullptr;
  int fd = -1;

  // Reads up to size bytes; 0 at the end of the data or on an error (an interrupted read is
  // retried).
  std::size_t read(char* into, std::size_t size) const;
};

// Reads the source in large blocks and cuts tokens straight out of them: one block read per file
// keeps an archive scan close to the cost of the reads themselves. The scanning loops work on
// local pointers: the bytes are chars, which may alias anything, so a position kept in a member
// would be stored back to memory at every byte.
class ListingReader {
 public:
  // Large enough for a whole listing of a full table (about 18 KB) in one read.
  static constexpr std::size_t kBlock = 32768;
  // Blank bytes kept after the data: room for a 64-byte blank map word and for fixed-size field
  // copies that run past the data's end.
  static constexpr std::size_t kPadding = 64;

  explicit ListingReader(ListingSource source) : source_(source) {}

  // Reads the first block, to the end of the stream if it fits. True when the whole stream is in
  // the buffer (data() and size(), followed by kPadding blanks); reading on is then never needed.
  bool readWhole();

  const char* data() const { return buffer_.data(); }
  std::size_t size() const { return static_cast<std::size_t>(end_ - buffer_.data()); }

  // The next byte, or EOF at the end of the stream.
  int next() {
    if (pos_ == end_ && !refill()) {
      return EOF;
    }
    return static_cast<unsigned char>(*pos_++);
  }

  // Reads one white-space separated token, consumed whole with the blank after it, and keeps what
  // fits a field of `size` bytes (terminator included; a size of 0 keeps nothing). Returns the
  // token's full length, or 0 at the end of the stream.
  std::size_t token(char* field, std::size_t size);

 private:
  bool refill();

  ListingSource source_;
  std::array<char, kBlock + kPadding> buffer_;  // filled by read before any byte is looked at
  const char* pos_ = buffer_.data();
  const char* end_ = buffer_.data();
};

// Consumes every line up to and including the first that contains "destination". False when no
// line holds it (the whole stream is then consumed).
bool skipPastHeader(ListingReader& in);
