#include "platform/console.h"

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

void sayLine(const char* format, ...) {
  std::FILE* out = messageStream();
  va_list args;
  va_start(args, format);
  std::vfprintf(out, format, args);
  va_end(args);
  std::fflush(out);
}
