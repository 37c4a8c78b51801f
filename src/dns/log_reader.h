#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "dns/query_line.h"

// The lines of one log, plain or gzip-compressed, in pieces of at most kMaxLinePiece characters
// (a longer line gives several pieces, as readLinePiece does).
class LogReader {
 public:
  virtual ~LogReader() = default;

  // The next piece, its line end kept, valid until the next call; false at the end of the log
  // or when it cannot be read further (see failure()).
  virtual bool next(std::string_view& piece) = 0;

  // Why reading stopped before the end of the log (a read error, compressed data that is
  // damaged or cut short); empty after a clean end.
  const std::string& failure() const { return failure_; }

  // Opens path for reading, through zlib when the name ends in ".gz". nullptr, with the reason
  // in *error, when it cannot be opened (or is not gzip data although so named).
  static std::unique_ptr<LogReader> open(const char* path, std::string* error);

  // Reads an open stream, which stays the caller's.
  static std::unique_ptr<LogReader> fromStream(std::FILE* f);

 protected:
  std::string failure_;
  char buffer_[kLineBufferSize];
};
