/*
 * Builds the environment handed to child processes and searches a PATH for programs. The
 * constructor settles the extended PATH first, then copies the other variables, and last collects
 * pointers into the finished strings. findOnPath searches only the path it is given, so a caller
 * passing path() looks where the child itself would.
 */
#include "platform/child_environment.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

extern char** environ;

namespace {

// Whether a PATH element names dir ("/usr/sbin" and "/usr/sbin/" alike).
bool namesDirectory(std::string_view element, std::string_view dir) {
  while (element.size() > 1 && element.back() == '/') {
    element.remove_suffix(1);
  }
  return element == dir;
}

bool pathNames(std::string_view path, std::string_view dir) {
  std::size_t from = 0;
  for (;;) {
    const std::size_t colon = path.find(':', from);
    // For the last element colon is npos, and substr cuts the huge difference down to what
    // remains.
    if (namesDirectory(path.substr(from, colon - from), dir)) {
      return true;
    }
    if (colon == std::string_view::npos) {
      return false;
    }
    from = colon + 1;
  }
}

bool isExecutableFile(const std::string& file) {
  struct stat info {};
  return stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(file.c_str(), X_OK) == 0;
}

}  // namespace

std::string pathWithSystemDirectories(const char* path) {
  std::string result = path != nullptr ? path : "/bin:/usr/bin";
  for (const char* dir : {"/usr/sbin", "/sbin"}) {
    if (!pathNames(result, dir)) {
      // An empty PATH gets no colon, as a leading one would name the current directory: "" becomes
      // "/usr/sbin:/sbin".
      result += result.empty() ? "" : ":";
      result += dir;
    }
  }
  return result;
}

std::string findOnPath(const std::string& name, const std::string& path) {
  if (name.empty()) {
    return "";
  }
  if (name.find('/') != std::string::npos) {
    return name;
  }
  std::size_t from = 0;
  for (;;) {
    const std::size_t colon = path.find(':', from);
    std::string dir = path.substr(from, colon == std::string::npos ? colon : colon - from);
    const std::string file = (dir.empty() ? std::string(".") : dir) + "/" + name;
    if (isExecutableFile(file)) {
      return file;
    }
    if (colon == std::string::npos) {
      return "";
    }
    from = colon + 1;
  }
}

ChildEnvironment::ChildEnvironment() : path_(pathWithSystemDirectories(std::getenv("PATH"))) {
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, "PATH=", 5) != 0) {
      entries_.emplace_back(*entry);
    }
  }
  entries_.push_back("PATH=" + path_);
  pointers_.reserve(entries_.size() + 1);
  // Pointers are taken only once entries_ is complete: a later push_back could move the strings
  // and leave them dangling.
  for (std::string& entry : entries_) {
    pointers_.push_back(entry.data());
  }
  pointers_.push_back(nullptr);
}
