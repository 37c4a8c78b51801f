#include "dns/log_reader.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// zlib puts "<fd:N>: " before its message for a file opened by descriptor.
std::string withoutName(std::string_view message) {
  const std::size_t colon = message.find(": ");
  return message.substr(0, 1) == "<" && colon != std::string_view::npos
             ? std::string(message.substr(colon + 2))
             : std::string(message);
}

// What the line-based scan can see of a line: a NUL byte ends it, as it ends a C string.
std::string_view upToNul(const char* start, std::size_t length) {
  const void* nul = std::memchr(start, '\0', length);
  return std::string_view(
      start,
      nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - start) : length);
}

class StreamReader : public LogReader {
 public:
  StreamReader(std::FILE* f, bool owned) : f_(f), owned_(owned) {}
  ~StreamReader() override {
    if (owned_) {
      std::fclose(f_);
    }
  }

 protected:
  std::size_t read(char* to, std::size_t size) override {
    const std::size_t got = std::fread(to, 1, size, f_);
    // A short read is the end or an error; a directory, say, opens but reads EISDIR.
    if (got < size && std::ferror(f_) != 0) {
      failure_ = std::strerror(errno);
    }
    return got;
  }

 private:
  std::FILE* f_;
  bool owned_;
};

class GzipReader : public LogReader {
 public:
  explicit GzipReader(gzFile file) : file_(file) {}
  ~GzipReader() override { gzclose_r(file_); }

 protected:
  std::size_t read(char* to, std::size_t size) override {
    const int got = gzread(file_, to, static_cast<unsigned>(size));
    int code = Z_OK;
    const char* message = gzerror(file_, &code);
    if (code != Z_OK && code != Z_STREAM_END) {
      failure_ = code == Z_ERRNO ? std::strerror(errno) : withoutName(message);
    }
    return got > 0 ? static_cast<std::size_t>(got) : 0;
  }

 private:
  gzFile file_;
};

bool endsWithGz(std::string_view name) {
  return name.size() > 3 && name.substr(name.size() - 3) == ".gz";
}

}  // namespace

// A log line that does not fit is dropped whole rather than read in pieces. Read as lines of
// their own, the pieces after the first would let any program that writes one long line to the
// system log put a query line of its own making at the start of a piece, with the stamp, host
// and website it likes. The first piece is dropped as well: it ends wherever the limit falls,
// perhaps inside the source address, and 198.51.100.1 cut from 198.51.100.10 is another host.
// No query line in a form the import records comes near the limit: the name and address alone
// are at most 99 and 45 characters.
bool LogReader::next(std::string_view& line) {
  for (;;) {
    const char* start = block_.data() + begin_;
    const std::size_t available = end_ - begin_;
    if (skipping_) {
      const void* lineEnd = std::memchr(start, '\n', available);
      if (lineEnd != nullptr) {
        begin_ += static_cast<const char*>(lineEnd) - start + 1;
        skipping_ = false;
        ++linesRead_;
        continue;
      }
      begin_ = end_;
      if (ended_) {
        skipping_ = false;
        if (failure_.empty()) {  // the log's last line, without a line end
          ++linesRead_;
        }
        return false;
      }
      refill();
      continue;
    }
    const void* lineEnd = std::memchr(start, '\n', std::min(available, kMaxLogLineLength + 1));
    if (lineEnd != nullptr) {
      const std::size_t length = static_cast<const char*>(lineEnd) - start + 1;
      begin_ += length;
      ++linesRead_;
      line = upToNul(start, length);
      return true;
    }
    if (available > kMaxLogLineLength) {
      skipping_ = true;
      begin_ += kMaxLogLineLength + 1;  // searched: no line end there
      continue;
    }
    if (ended_) {
      begin_ = end_;
      // Data cut short ends in a part of a line; read as a line, a cut source address would be
      // recorded as another host's.
      if (available == 0 || !failure_.empty()) {
        return false;
      }
      ++linesRead_;
      line = upToNul(start, available);
      return true;
    }
    refill();
  }
}

void LogReader::refill() {
  if (begin_ > 0) {
    std::memmove(block_.data(), block_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  const std::size_t got = read(block_.data() + end_, block_.size() - end_);
  end_ += got;
  if (got == 0 || !failure_.empty()) {
    ended_ = true;
  }
}

std::unique_ptr<LogReader> LogReader::open(const char* path, std::string* error) {
  if (!endsWithGz(path)) {
    std::FILE* f = std::fopen(path, "r");
    if (f == nullptr) {
      *error = std::strerror(errno);
      return nullptr;
    }
    return std::make_unique<StreamReader>(f, true);
  }
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = std::strerror(errno);
    return nullptr;
  }
  gzFile file = gzdopen(fd, "rb");
  if (file == nullptr) {
    ::close(fd);
    *error = "out of memory";
    return nullptr;
  }
  // Larger reads than zlib's 8 KB default: fewer system calls for the same bytes.
  gzbuffer(file, 64 * 1024);
  // zlib would pass anything that is not gzip data through as it is; a file named .gz that is
  // not (an empty one, a damaged header) is damaged, not a plain log.
  if (gzdirect(file) != 0) {
    int code = Z_OK;
    const char* message = gzerror(file, &code);
    *error = code != Z_OK ? withoutName(message) : "not in gzip format";
    gzclose_r(file);
    return nullptr;
  }
  return std::make_unique<GzipReader>(file);
}

std::unique_ptr<LogReader> LogReader::fromStream(std::FILE* f) {
  return std::make_unique<StreamReader>(f, false);
}
