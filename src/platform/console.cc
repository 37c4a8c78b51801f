#include "platform/console.h"

#include <poll.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>

namespace {
std::FILE* gMessages = nullptr;
// Why the first failed flush of standard output failed; errno is long overwritten by the time
// the run ends.
int gOutputErrno = 0;
// Set while a FailuresOnStandardError lives.
bool gFailuresOnStandardError = false;

void noteOutputFailure() {
  if (gOutputErrno == 0) {
    gOutputErrno = errno;
  }
}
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
  flushOutput(out);
}

int flushOutput(std::FILE* stream) {
  const int result = std::fflush(stream);
  if (result != 0 && stream == stdout) {
    noteOutputFailure();
  }
  return result;
}

bool standardOutputWritten(std::string* reason) {
  if (flushOutput(stdout) == 0 && !std::ferror(stdout)) {
    return true;
  }
  int error = gOutputErrno;
  if (error == 0) {
    // A write failed in a flush nobody looked at. A pipe or socket whose reader has gone, the
    // usual cause, can still be seen.
    pollfd output{fileno(stdout), 0, 0};
    if (poll(&output, 1, 0) == 1 && (output.revents & (POLLERR | POLLHUP)) != 0) {
      error = EPIPE;
    }
  }
  *reason = error != 0 ? std::strerror(error) : "";
  return false;
}

void sayFailure(const char* format, ...) {
  std::FILE* out = messageStream();
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  std::vfprintf(out, format, args);
  std::fflush(out);
  if (gFailuresOnStandardError && out != stderr) {
    std::vfprintf(stderr, format, again);
    std::fflush(stderr);
  }
  va_end(again);
  va_end(args);
}

FailuresOnStandardError::FailuresOnStandardError() : previous_(gFailuresOnStandardError) {
  gFailuresOnStandardError = true;
}

FailuresOnStandardError::~FailuresOnStandardError() {
  gFailuresOnStandardError = previous_;
}
