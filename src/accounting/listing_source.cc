#include "accounting/listing_source.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

std::size_t ListingSource::read(char* into, std::size_t size) const {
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

bool ListingReader::readWhole() {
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

bool ListingReader::refill() {
  const std::size_t n = source_.read(buffer_.data(), kBlock);
  pos_ = buffer_.data();
  end_ = pos_ + n;
  return n > 0;
}

bool ListingReader::skipBlanks(std::size_t& lineEnds) {
  const char* p = pos_;
  const char* end = end_;
  for (;;) {
    while (p != end && isListingBlank(*p)) {
      lineEnds += *p == '\n' ? 1 : 0;
      ++p;
      while (p != end && *p == ' ') {
        ++p;  // the runs of spaces that align the columns
      }
    }
    if (p != end) {
      pos_ = p;
      return true;
    }
    if (!refill()) {
      return false;
    }
    p = pos_;
    end = end_;
  }
}

std::size_t ListingReader::token(char* field, std::size_t size) {
  const char* p = pos_;
  const char* end = end_;
  const std::size_t capacity = size > 0 ? size - 1 : 0;
  std::size_t length = 0;
  for (;;) {
    const char* first = p;
    while (p != end && !isListingBlank(*p)) {
      ++p;
    }
    const auto run = static_cast<std::size_t>(p - first);
    if (length < capacity) {
      const std::size_t kept = std::min(run, capacity - length);
      std::memcpy(field + length, first, kept);
    }
    length += run;
    if (p != end) {
      pos_ = p;  // at the blank that ends the token
      break;
    }
    if (!refill()) {
      break;  // the stream ended with the token; refill left nothing to read
    }
    p = pos_;
    end = end_;
  }
  if (size > 0) {
    field[std::min(length, capacity)] = '\0';
  }
  return length;
}

// The match runs across the whole line, however long, so no line length can hide the header or
// leave its tail to be read as rows.
std::size_t skipPastHeader(ListingReader& in) {
  static constexpr std::string_view kHeader = "destination";
  std::size_t matched = 0;
  std::size_t lines = 0;
  bool found = false;
  for (int c = in.next(); c != EOF; c = in.next()) {
    if (c == '\n') {
      ++lines;
      if (found) {
        return lines;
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
  return 0;
}
