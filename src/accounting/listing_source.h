#pragma once

#include <array>
#include <cstddef>
#include <cstdio>

#include "accounting/listing_line.h"

// Where a listing's bytes come from, and the reader that takes them in large blocks: the whole
// listing at once when it fits one block, otherwise token by token as it streams in (with the
// line ends between the tokens, since a rule row is one line).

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
  // Large enough for a whole listing of about 180 hosts (a hundred take 18 KB) in one read.
  static constexpr std::size_t kBlock = 32768;
  // Blank bytes kept after the data: the blank map reads whole 64-byte words, and the last
  // token of the data needs a blank after it.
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

  // Skips the blanks before the next token, adding the line ends among them to lineEnds. False
  // when the stream ends before another token.
  bool skipBlanks(std::size_t& lineEnds);

  // Reads the token that starts here, up to the blank after it, and keeps what fits a field of
  // `size` bytes (terminator included; a size of 0 keeps nothing). Returns the token's full
  // length.
  std::size_t token(char* field, std::size_t size);

 private:
  bool refill();

  ListingSource source_;
  std::array<char, kBlock + kPadding> buffer_;  // filled by read before any byte is looked at
  const char* pos_ = buffer_.data();
  const char* end_ = buffer_.data();
};

// Consumes every line up to and including the first that contains "destination". Returns the
// number of lines consumed (the header's line number), 0 when no line holds it (the whole stream
// is then consumed).
std::size_t skipPastHeader(ListingReader& in);
