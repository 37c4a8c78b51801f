/*
 * Collects a directory's entry names, keeping "." and ".." where the platform reports them.
 */
#include "platform/directory.h"

#include <dirent.h>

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
