#include "platform/clock.h"

#include <sys/types.h>

// Dates are stored and compared as time_t, and databases pass 2 GiB: a 32-bit time_t would turn
// readings after January 2038 into 1901, and a 32-bit off_t would refuse large files.
static_assert(sizeof(std::time_t) >= 8, "time_t must be 64 bits: build with _TIME_BITS=64");
static_assert(sizeof(off_t) >= 8, "off_t must be 64 bits: build with _FILE_OFFSET_BITS=64");

namespace {
std::optional<std::time_t> g_pinnedNow;
}  // namespace

std::time_t currentTime() {
  return g_pinnedNow ? *g_pinnedNow : std::time(nullptr);
}

void pinClockForTesting(std::optional<std::time_t> pinned) {
  g_pinnedNow = pinned;
}

bool toLocalTime(std::time_t t, std::tm& out) {
  return localtime_r(&t, &out) != nullptr;
}

bool formatLocalTime(std::time_t t, const char* pattern, char* out, std::size_t size) {
  if (size == 0) {
    return false;
  }
  out[0] = '\0';
  std::tm local{};
  if (!toLocalTime(t, local)) {
    return false;
  }
  // strftime returns 0 when the text does not fit and leaves the buffer's contents unspecified, so
  // it is emptied again.
  if (std::strftime(out, size, pattern, &local) == 0) {
    out[0] = '\0';
    return false;
  }
  return true;
}
