#include "platform/console.h"

#include <sys/stat.h>

#include <cstdarg>

namespace {
std::FILE* gMessages = nullptr;
}  // namespace

std::FILE* messageStream() {
  return gMessages != nullptr ? gMessages : stdout;
}

void setMessageStream(std::FILE* stream) {
  gMessages = stream;
}

bool writesToNullDevice(std::FILE* stream) {
  struct stat target {};
  struct stat null {};
  return stream != nullptr && fstat(fileno(stream), &target) == 0 && S_ISCHR(target.st_mode) &&
         stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) && target.st_rdev == null.st_rdev;
}

void sayLine(const char* format, ...) {
  std::FILE* out = messageStream();
  va_list args;
  va_start(args, format);
  std::vfprintf(out, format, args);
  va_end(args);
  std::fflush(out);
}
