// The I/O floor of an archive scan: lists a directory and opens, reads and closes every file in
// it, doing nothing with the bytes. Usage: read_all DIR
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: read_all DIR\n");
    return 2;
  }
  DIR* dir = opendir(argv[1]);
  if (dir == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  const std::string base = std::string(argv[1]) + "/";
  static char buffer[1 << 16];
  unsigned long files = 0;
  unsigned long long bytes = 0;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') {
      continue;
    }
    const int fd = open((base + entry->d_name).c_str(), O_RDONLY);
    if (fd < 0) {
      continue;
    }
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) {
      bytes += static_cast<unsigned long long>(n);
    }
    close(fd);
    ++files;
  }
  closedir(dir);
  std::printf("%lu files, %llu bytes\n", files, bytes);
  return 0;
}
