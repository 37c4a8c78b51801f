#include "accounting/listing_parser.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "accounting/listing_blank_map.h"
#include "accounting/listing_rows.h"
#include "accounting/listing_source.h"
#include "platform/text.h"

namespace {

// A stream longer than one block is read token by token as it comes. The first tokens of each
// line are copied out, one blank apart, into a line buffer of their own with its blank map: the
// block they were read from may be overwritten before the line ends.
class StreamedLine {
 public:
  StreamedLine() {
    buffer_.fill(' ');
    line_.bytes = buffer_.data();
    line_.blanks = blanks_.data();
  }

  bool empty() const { return tokens_ == 0; }

  // Reads the token at the reader's position onto the line.
  void take(ListingReader& in, std::size_t lineNumber) {
    if (tokens_ == 0) {
      line_.number = lineNumber;
    }
    if (tokens_++ >= ListingLine::kKept) {
      in.token(nullptr, 0);
      return;
    }
    char* at = buffer_.data() + used_;
    const std::size_t length = in.token(at, ListingLine::kTokenView + 1);
    line_.starts[tokens_ - 1] = static_cast<std::uint32_t>(used_);
    used_ += std::min(length, ListingLine::kTokenView);
    buffer_[used_++] = ' ';  // in place of the terminator
  }

  // Hands the line to rows and starts the next.
  void finish(ListingRows& rows) {
    mapBlanks(buffer_.data(), used_ / 64 + 2, blanks_.data());
    line_.count = std::min(tokens_, ListingLine::kKept);
    line_.more = tokens_ > ListingLine::kKept;
    rows.addLine(line_);
    std::fill_n(buffer_.begin(), used_, ' ');
    used_ = 0;
    tokens_ = 0;
  }

 private:
  // Room for every kept token with its blank, and a whole word of blanks after them.
  static constexpr std::size_t kWords = ListingLine::kKept * (ListingLine::kTokenView + 1) / 64 + 2;
  std::array<char, kWords * 64> buffer_;
  std::array<std::uint64_t, kWords> blanks_;  // written before read
  ListingLine line_;
  std::size_t used_ = 0;
  std::size_t tokens_ = 0;
};

int readStreamedListing(ListingReader& in, ListingRows& rows) {
  const std::size_t header = skipPastHeader(in);
  if (header == 0) {
    return 0;
  }
  StreamedLine line;
  std::size_t lineNumber = header + 1;
  for (;;) {
    std::size_t lineEnds = 0;
    const bool more = in.skipBlanks(lineEnds);
    if (lineEnds > 0 && !line.empty()) {
      line.finish(rows);
    }
    lineNumber += lineEnds;
    if (!more) {
      break;
    }
    line.take(in, lineNumber);
  }
  if (!line.empty()) {
    line.finish(rows);  // the last line, without a line end
  }
  return rows.rows();
}

int readFrom(ListingSource source, ListingRows& rows) {
  ListingReader in(source);
  if (in.readWhole()) {
    return readBufferedListing(in.data(), in.size(), rows);
  }
  return readStreamedListing(in, rows);
}

}  // namespace

int readListing(std::FILE* f, ListingRows& rows) {
  if (f == nullptr) {
    return 0;
  }
  return readFrom(ListingSource{.file = f}, rows);
}

int readListing(int fd, ListingRows& rows) {
  if (fd < 0) {
    return 0;
  }
  return readFrom(ListingSource{.fd = fd}, rows);
}

ListingRead readListing(std::FILE* f, const char* name, int direction) {
  ListingRows rows(name, direction);
  const int read = readListing(f, rows);
  return {rows.take(), read};
}

ListingRead readListing(int fd, const char* name, int direction) {
  ListingRows rows(name, direction);
  const int read = readListing(fd, rows);
  return {rows.take(), read};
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
