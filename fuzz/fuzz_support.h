#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"

// Shared by the fuzz targets: a quiet, repeatable process and the small checks they make.

namespace fuzz {

// 26 November 2010, 12:00 UTC: "today" stays the same for every run, so a finding replays.
inline constexpr std::time_t kPinnedNow = 1290772800;

// Progress lines and reports go to /dev/null: the targets check values, not text, and printing
// every line would spend most of each run in write(). A zone with summer time keeps the
// calendar's daylight-saving paths in play.
inline void quietProcess() {
  const int devNull = open("/dev/null", O_WRONLY);
  if (devNull >= 0) {
    dup2(devNull, STDOUT_FILENO);
    close(devNull);
  }
  setenv("TZ", "Europe/Amsterdam", 1);
  tzset();
  pinClockForTesting(kPinnedNow);
}

// A property that does not hold is a finding like a crash: libFuzzer saves the input.
[[noreturn]] inline void fail(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "property violated: %s [%.*s]\n", what, static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

inline void check(bool holds, const char* what, std::string_view detail = {}) {
  if (!holds) {
    fail(what, detail);
  }
}

// Length of a fixed field's text; a field without its terminator is a finding.
template <std::size_t N>
std::size_t fieldLength(const char (&field)[N], const char* what) {
  for (std::size_t i = 0; i < N; ++i) {
    if (field[i] == '\0') {
      return i;
    }
  }
  fail(what, std::string_view(field, N));
}

// Splits the input at NUL bytes (the separator a command line cannot contain).
inline std::vector<std::string> splitAtNul(const std::uint8_t* data, std::size_t size,
                                           std::size_t maxParts) {
  std::vector<std::string> parts(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0 && parts.size() < maxParts) {
      parts.emplace_back();
    } else {
      parts.back().push_back(static_cast<char>(data[i]));
    }
  }
  return parts;
}

// A read-only stream over the bytes; fmemopen refuses an empty buffer on some C libraries, so
// an empty input reads from a one-byte buffer limited to nothing.
inline std::FILE* openBytes(const std::uint8_t* data, std::size_t size) {
  static char empty[1] = {0};
  if (size == 0) {
    std::FILE* f = fmemopen(empty, 1, "r");
    if (f != nullptr) {
      std::fgetc(f);  // at its end from the start
    }
    return f;
  }
  return fmemopen(const_cast<std::uint8_t*>(data), size, "r");
}

}  // namespace fuzz
