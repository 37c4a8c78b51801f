#include "cli/command_support.h"

#include <cstdio>
#include <cstring>

#include "cli/parameters.h"
#include "platform/exit.h"

namespace {
constexpr std::size_t kShortestDateFilter = 8;
}  // namespace

std::unique_ptr<HostTables> makeHostTables() {
  auto tables = std::make_unique<HostTables>();
  resetList(tables->usage, MAX_CLIENTCOUNT);
  resetList(tables->initial, MAX_CLIENTCOUNT);
  return tables;
}

ipt_display_flags readDisplayFlags(int argc, char** argv) {
  ipt_display_flags flags{};
  flags.bShowAdditionalHostInfo = IsParameterEnabled(APP_FLAG_MOREHOSTINFO, argc, argv);
  flags.bShowAdditionalHostInfoAppend =
      IsParameterEnabled(APP_FLAG_MOREHOSTINFO_APPEND, argc, argv);
  flags.bShowHostnameOnly = IsParameterEnabled(APP_FLAG_HOSTNAME_ONLY, argc, argv);
  return flags;
}

const char* readOptionalFragment(const char* flag, int argc, char** argv, char* buffer) {
  return CheckForParameter(flag, argc, argv, buffer, -1) >= 0 ? buffer : nullptr;
}

void requireDateFilter(const char* filter, const char* flag) {
  // The saved-listing scan takes the last eight characters as the date and the queries parse a
  // date; a shorter text would be read from before its start or as some other day.
  if (std::strlen(filter) >= kShortestDateFilter) {
    return;
  }
  std::fflush(stdout);
  std::fprintf(stderr, "vellumtap: %s needs a date of the form YYYYMMDD, not [%s]\n", flag, filter);
  endProcess(1);
}

void printDateRange(const char* start, const char* end) {
  std::printf("Using filter date-range [%s] - [%s]\n", start, end);
  std::fflush(stdout);
}

void announce(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}
