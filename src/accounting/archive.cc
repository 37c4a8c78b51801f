#include "accounting/archive.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "accounting/listing_parser.h"
#include "dates/date_range.h"
#include "platform/diagnostics.h"
#include "platform/directory.h"
#include "platform/text.h"

namespace {

// Paths, prefixes and patterns live in 1024-byte texts; anything longer is refused, never cut:
// a cut path or pattern would select other files.
constexpr std::size_t kMaxText = 1023;

// Listing names end in YYYYMMDDhhmmss.
constexpr std::size_t kStampLength = 14;

// The date of a range filter sits in its last 8 characters; a shorter filter is read whole.
DateValue filterDate(std::string_view filter) {
  return leadingDigits(DateFilter(std::string(filter)).archiveDate());
}

const char* directionName(int iDirection) {
  switch (iDirection) {
    case INCOMING_DATA:
      return "incoming";
    case OUTGOING_DATA:
      return "outgoing";
    default:
      return "unknown";
  }
}

// A listing's name: the prefix (letter case aside) and exactly the 14 digits of its time stamp.
// Copies with anything after the stamp (a ".bak", an editor's "~") are not listings.
bool isListingName(std::string_view name, std::string_view prefix) {
  if (name.size() != prefix.size() + kStampLength || !startsWithIgnoreCase(name, prefix)) {
    return false;
  }
  for (char c : name.substr(prefix.size())) {
    if (c < '0' || c > '9') {
      return false;
    }
  }
  return true;
}

// Joins a directory and a file name into at most kMaxText characters; false (reported) when
// they do not fit.
bool joinPath(const char* szLogPath, const char* szLogFile,
              std::array<char, kMaxText + 1>& joined) {
  const std::string_view directory(szLogPath != nullptr ? szLogPath : "");
  const std::string_view file(szLogFile != nullptr ? szLogFile : "");
  if (directory.size() + file.size() > kMaxText) {
    reportDiagnostic("In [%s] Path longer than %zu characters: [%s]", "ProcessLogFile", kMaxText,
                     szLogFile != nullptr ? szLogFile : "");
    return false;
  }
  std::memcpy(joined.data(), directory.data(), directory.size());
  std::memcpy(joined.data() + directory.size(), file.data(), file.size());
  joined[directory.size() + file.size()] = '\0';
  return true;
}

// Opens szLogPath+szLogFile for reading; -1 (reported only when the path is too long) when it
// cannot be opened.
int openListing(const char* szLogPath, const char* szLogFile) {
  std::array<char, kMaxText + 1> path;
  if (!joinPath(szLogPath, szLogFile, path)) {
    return -1;
  }
  return ::open(path.data(), O_RDONLY | O_CLOEXEC);
}

// The counters the range starts from (initial) come from the newest listing before it, however
// old: a router that was off for days still held its counters. Where the first listing of the
// range reads lower for a host and direction, the counter was reset in between: everything
// counted since belongs to the range, so the range starts from zero.
void seedInitialCounters(const char* szLogPath, const char* szInitFile, const char* szFirstFile,
                         int iDirection, HostTable& initial) {
  int fd = openListing(szLogPath, szInitFile);
  if (fd < 0) {
    return;
  }
  readCounterReadings(fd, szInitFile, initial, iDirection);
  ::close(fd);
  fd = openListing(szLogPath, szFirstFile);
  if (fd < 0) {
    return;
  }
  const auto first = std::make_unique<HostTable>();
  resetList(*first, MAX_CLIENTCOUNT);
  readCounterReadings(fd, nullptr, *first, iDirection);
  ::close(fd);
  const bool incoming = iDirection == INCOMING_DATA;
  for (data_t& host : initial) {
    if (host.ip[0] == '\0') {
      break;
    }
    const int slot = findHostSlot(*first, host.ip);
    if (slot < 0 || first->at(static_cast<std::size_t>(slot)).ip[0] == '\0') {
      continue;  // not in the first listing: nothing to compare with
    }
    const data_t& reading = first->at(static_cast<std::size_t>(slot));
    double& start = incoming ? host.bytes_in[0] : host.bytes_out[0];
    if ((incoming ? reading.bytes_in[0] : reading.bytes_out[0]) < start) {
      start = 0;
    }
  }
}

// Reports a refused input.
void refuse(const char* format, const char* detail) {
  reportDiagnostic(format, "ProcessTrafficByDirectionFlow", detail);
}

}  // namespace

int ProcessLogFile(const char* szLogPath, const char* szLogFile, HostTable& tBandwidthUsage,
                   int iDirection, int iLogFileIsOnANewDate, const char* pDebugFilePath) {
  // The parser reads in blocks of its own; a stdio stream would only add a copy and an
  // allocation per file.
  const int fd = pDebugFilePath != nullptr ? ::open(pDebugFilePath, O_RDONLY | O_CLOEXEC)
                                           : openListing(szLogPath, szLogFile);
  if (fd < 0) {
    return -1;  // an unreadable listing is passed over
  }
  const int rows = ProcessIPTablesOutput(fd, szLogFile != nullptr ? szLogFile : "", tBandwidthUsage,
                                         iDirection, iLogFileIsOnANewDate);
  ::close(fd);
  return rows;
}

void ProcessTrafficByDirectionFlow(const char* szLogPath, const char* szLogFilePrefix,
                                   int iDirection, const char* szLogFileFilterStart,
                                   const char* szLogFileFilterEnd, HostTable& tBandwidthUsage,
                                   HostTable& tBandwidthUsageInitValue) {
  const std::string_view prefix(szLogFilePrefix != nullptr ? szLogFilePrefix : "");
  const std::string_view startFilter(szLogFileFilterStart != nullptr ? szLogFileFilterStart : "");
  const std::string_view endFilter(szLogFileFilterEnd != nullptr ? szLogFileFilterEnd : "");
  // An empty prefix would take every file of the directory for a listing.
  if (prefix.empty()) {
    refuse("In [%s] The %s listings need a file-name prefix", directionName(iDirection));
    return;
  }
  if (prefix.size() + std::max(startFilter.size(), endFilter.size()) > kMaxText) {
    refuse("In [%s] Prefix and date filter longer than 1023 characters [%.20s]", szLogFilePrefix);
    return;
  }

  auto names = listDirectory(szLogPath);
  if (!names) {
    reportSystemError(errno, "Couldn't open the directory [%s]", szLogPath);
    return;
  }
  // The selection below holds only in name order (which is time order within one prefix);
  // many file systems list entries in hash order.
  std::sort(names->begin(), names->end());

  std::string szStartFile(prefix);
  szStartFile += startFilter;
  std::string szEndFile(prefix);
  szEndFile += endFilter;
  const DateValue uiStartFileDate = filterDate(startFilter);
  const DateValue uiEndFileDate = filterDate(endFilter);
  const int iMaxDateRangeIndex = GetDayIndex(uiStartFileDate, uiEndFileDate);

  bool bIncludedAny = false;
  bool bFoundAndUsedPreviousFile = false;
  const std::string* szInitFile = nullptr;

  for (const std::string& name : *names) {
    if (!isListingName(name, prefix)) {
      continue;
    }
    const DateValue uiFileDate = listingDateOf(name.c_str());
    const int iTestInDateRange = GetDayIndex(uiStartFileDate, uiFileDate);
    // A file is taken when it belongs to the start or the end day, or lies between them. No file
    // dated after the end day is taken, whether or not the end day has a file of its own.
    const bool iIncludeFileInCalcs =
        uiFileDate <= uiEndFileDate &&
        (startsWithIgnoreCase(name, szStartFile) || startsWithIgnoreCase(name, szEndFile) ||
         (iTestInDateRange >= 0 && iTestInDateRange <= iMaxDateRangeIndex &&
          uiFileDate >= uiStartFileDate));
    if (!iIncludeFileInCalcs) {
      if (!bIncludedAny) {
        szInitFile = &name;
      }
      continue;
    }
    bIncludedAny = true;
    const int rows =
        ProcessLogFile(szLogPath, name.c_str(), tBandwidthUsage, iDirection, 0, nullptr);
    // A listing that gave no rows (unreadable, empty, cut short) has no readings to compare the
    // listing before the range with; the next one that has rows is the range's first.
    if (rows <= 0 || bFoundAndUsedPreviousFile) {
      continue;
    }
    bFoundAndUsedPreviousFile = true;
    if (szInitFile != nullptr) {
      seedInitialCounters(szLogPath, szInitFile->c_str(), name.c_str(), iDirection,
                          tBandwidthUsageInitValue);
    }
  }
}
