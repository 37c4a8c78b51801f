#include "dns/log_reader.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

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

class StreamReader : public LogReader {
 public:
  StreamReader(std::FILE* f, bool owned) : f_(f), owned_(owned) {}
  ~StreamReader() override {
    if (owned_) {
      std::fclose(f_);
    }
  }

  bool next(std::string_view& piece) override {
    if (readLinePiece(f_, buffer_, piece)) {
      return true;
    }
    // fgets cannot tell an error from the end; a directory, say, opens but reads EISDIR.
    if (std::ferror(f_) != 0) {
      failure_ = std::strerror(errno);
    }
    return false;
  }

 private:
  std::FILE* f_;
  bool owned_;
};

class GzipReader : public LogReader {
 public:
  explicit GzipReader(gzFile file) : file_(file) {}
  ~GzipReader() override { gzclose_r(file_); }

  bool next(std::string_view& piece) override {
    buffer_[0] = '\0';
    if (gzgets(file_, buffer_, kMaxLinePiece + 1) != nullptr) {
      piece = std::string_view(buffer_, std::strlen(buffer_));
      // Data cut short ends in a part of a line; read as a line, a cut source address would be
      // recorded as another host's.
      const bool wholeLine =
          !piece.empty() && (piece.back() == '\n' || piece.size() == kMaxLinePiece);
      return wholeLine || !failed();
    }
    failed();
    return false;
  }

 private:
  // Takes zlib's error, if any, into failure(); true when there is one.
  bool failed() {
    int code = Z_OK;
    const char* message = gzerror(file_, &code);
    if (code == Z_OK || code == Z_STREAM_END) {
      return false;
    }
    failure_ = code == Z_ERRNO ? std::strerror(errno) : withoutName(message);
    return true;
  }

  gzFile file_;
};

bool endsWithGz(std::string_view name) {
  return name.size() > 3 && name.substr(name.size() - 3) == ".gz";
}

}  // namespace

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
