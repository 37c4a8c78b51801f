/*
 * Supplies the current time, which can be pinned, and converts times to local form.
 */
#include "platform/clock.h"

namespace {
std::optional<std::time_t> g_pinnedNow;
}  // namespace

std::time_t currentTime() { return g_pinnedNow ? *g_pinnedNow : std::time(nullptr); }

void pinClockForTesting(std::optional<std::time_t> pinned) { g_pinnedNow = pinned; }

bool toLocalTime(std::time_t t, std::tm& out) { return localtime_r(&t, &out) != nullptr; }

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
