#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

bool writeAll(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      return false;
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// The mode open(2) would give a new file: 0666 less the umask, which can only be read by
// setting it (and putting it back at once; the program runs one thread).
mode_t newFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

bool replaceFileAtomically(const std::string& path, std::string_view content, std::string* error) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string pattern = folder + "." + name + ".XXXXXX";
  std::vector<char> temporary(pattern.begin(), pattern.end());
  temporary.push_back('\0');

  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) {
    *error = std::string("cannot create a file beside [") + path + "]: " + std::strerror(errno);
    return false;
  }
  // The data reaches the disk before the rename, so that after a crash the name holds the old
  // file or the whole new one. The folder itself is not synced: losing the rename costs only
  // one update, and the next run writes the file again.
  const bool ok = writeAll(fd, content) && ::fchmod(fd, newFileMode()) == 0 && ::fsync(fd) == 0;
  const int failure = errno;
  if (::close(fd) != 0 || !ok) {
    *error = std::string("cannot write [") + temporary.data() +
             "]: " + std::strerror(ok ? errno : failure);
    ::unlink(temporary.data());
    return false;
  }
  if (::rename(temporary.data(), path.c_str()) != 0) {
    *error = std::string("cannot rename [") + temporary.data() + "] to [" + path +
             "]: " + std::strerror(errno);
    ::unlink(temporary.data());
    return false;
  }
  return true;
}
