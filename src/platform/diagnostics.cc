#include "platform/diagnostics.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

void writeDiagnostic(const char* systemText, const char* format, va_list args) {
  char message[kDiagnosticBufferSize];
  std::vsnprintf(message, sizeof message, format, args);
  std::fflush(stdout);
  if (systemText != nullptr) {
    std::fprintf(stderr, "%s: %s\n", message, systemText);
  } else {
    std::fprintf(stderr, "%s\n", message);
  }
}

}  // namespace

void reportDiagnostic(const char* format, ...) {
  va_list args;
  va_start(args, format);
  writeDiagnostic(nullptr, format, args);
  va_end(args);
}

void reportSystemError(int errorNumber, const char* format, ...) {
  va_list args;
  va_start(args, format);
  writeDiagnostic(std::strerror(errorNumber), format, args);
  va_end(args);
}
