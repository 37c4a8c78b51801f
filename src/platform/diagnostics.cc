#include "platform/diagnostics.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>

void reportDiagnostic(const char* format, ...) {
  // Composing the text must not change the error that perror is about to describe.
  const int savedErrno = errno;
  char message[kDiagnosticBufferSize];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  std::fflush(stdout);
  errno = savedErrno;
  std::perror(message);
}
