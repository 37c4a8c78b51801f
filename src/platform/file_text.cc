#include "platform/file_text.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File openOrSay(const std::string& path, std::string* error) {
  File file(std::fopen(path.c_str(), "rb"));
  if (!file && error != nullptr) {
    *error = std::strerror(errno);
  }
  return file;
}

bool readFailed(std::FILE* f, std::string* error) {
  if (std::ferror(f) == 0) {
    return false;
  }
  if (error != nullptr) {
    *error = std::strerror(errno != 0 ? errno : EIO);
  }
  return true;
}

}  // namespace

bool readTextFile(const std::string& path, std::string& text, std::size_t limit,
                  std::string* error) {
  text.clear();
  const File file = openOrSay(path, error);
  if (!file) {
    return false;
  }
  char buffer[8192];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
    if (text.size() + got > limit) {
      if (error != nullptr) {
        *error = "longer than " + std::to_string(limit) + " bytes";
      }
      return false;
    }
    text.append(buffer, got);
  }
  return !readFailed(file.get(), error);
}

bool readLinesStartingWith(const std::string& path, const std::string& prefix, std::string& lines,
                           std::string* error) {
  const File file = openOrSay(path, error);
  if (!file) {
    return false;
  }
  // A configuration folder may hold block lists of many megabytes: only the wanted lines are
  // kept, one line in memory at a time.
  char* line = nullptr;
  std::size_t capacity = 0;
  ssize_t length;
  while ((length = getline(&line, &capacity, file.get())) >= 0) {
    const char* start = line;
    while (*start == ' ' || *start == '\t') {
      ++start;
    }
    if (std::strncmp(start, prefix.c_str(), prefix.size()) == 0) {
      lines.append(start, static_cast<std::size_t>(length - (start - line)));
      if (lines.back() != '\n') {
        lines += '\n';
      }
    }
  }
  std::free(line);
  return !readFailed(file.get(), error);
}
