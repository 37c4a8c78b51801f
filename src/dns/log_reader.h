#pragma once

#include <array>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

// The longest log line read, its line end not counted.
inline constexpr std::size_t kMaxLogLineLength = 1022;

// The lines of one log, plain or gzip-compressed. A line longer than kMaxLogLineLength is read
// to its end and passed over whole: no part of it is ever given as a line.
class LogReader {
 public:
  virtual ~LogReader() = default;

  // The next line that fits, its line end kept (the last line may have none), up to its first
  // NUL byte; valid until the next call. False at the end of the log or when it cannot be read
  // further (see failure()); what follows the last line end before a failure is dropped.
  bool next(std::string_view& line);

  // Lines read so far, the over-long ones included.
  long linesRead() const { return linesRead_; }

  // Why reading stopped before the end of the log (a read error, compressed data that is
  // damaged or cut short); empty after a clean end.
  const std::string& failure() const { return failure_; }

  // Opens path for reading, through zlib when the name ends in ".gz". nullptr, with the reason
  // in *error, when it cannot be opened (or is not gzip data although so named).
  static std::unique_ptr<LogReader> open(const char* path, std::string* error);

  // Reads an open stream, which stays the caller's.
  static std::unique_ptr<LogReader> fromStream(std::FILE* f);

 protected:
  // Reads up to size bytes; 0 at the end. Sets failure_ when reading failed.
  virtual std::size_t read(char* to, std::size_t size) = 0;

  std::string failure_;

 private:
  // Moves the unread bytes to the front and reads more after them; sets ended_ at the end.
  void refill();

  // Far more than a line, so that most lines are found without moving bytes.
  std::array<char, 64 * 1024> block_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool ended_ = false;
  bool skipping_ = false;  // inside an over-long line
  long linesRead_ = 0;
};
