#include "platform/directory.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

}  // namespace

std::optional<std::vector<std::string>> listDirectory(const char* path) {
  const std::unique_ptr<DIR, DirCloser> dir(opendir(path != nullptr ? path : ""));
  if (!dir) {
    return std::nullopt;
  }
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir.get())) {
    // Copied because the next readdir call may overwrite the entry.
    names.emplace_back(entry->d_name);
  }
  return names;
}

PathKind pathKind(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return PathKind::kMissing;
  }
  if (S_ISDIR(info.st_mode)) {
    return PathKind::kDirectory;
  }
  return S_ISREG(info.st_mode) ? PathKind::kFile : PathKind::kOther;
}

bool isReadable(const std::string& path, PathKind kind) {
  return ::access(path.c_str(), kind == PathKind::kDirectory ? (R_OK | X_OK) : R_OK) == 0;
}
