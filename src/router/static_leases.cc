#include "router/static_leases.h"

#include <cstring>
#include <string_view>

#include "platform/diagnostics.h"
#include "platform/text.h"
#include "router/static_leases.h"

namespace {

constexpr std::size_t kEntryBufferSize = 1024;

// One complete entry: the text between its first and second '<' is the address.
enum class EntryResult { kNoAddress, kFound, kTooLong };

EntryResult addressOfEntry(std::string_view entry, std::string_view& address) {
  const std::size_t first = entry.find('<');
  if (first == std::string_view::npos) {
    return EntryResult::kNoAddress;
  }
  const std::size_t second = entry.find('<', first + 1);
  if (second == std::string_view::npos) {
    return EntryResult::kNoAddress;
  }
  address = entry.substr(first + 1, second - first - 1);
  // Cutting an address would put the rules on another host, so a long one is never used.
  return address.size() < MAX_IPADDRESS_LENGTH ? EntryResult::kFound : EntryResult::kTooLong;
}

}  // namespace

int parseStaticLeases(std::FILE* f, HostTable& tBandwidthUsage) {
  char entry[kEntryBufferSize];
  std::size_t length = 0;
  int iHostsDetected = 0;
  bool tableFullReported = false;
  int c;
  while ((c = std::fgetc(f)) != EOF) {
    if (c == 0 || c >= 128) {
      continue;
    }
    if (c != '>') {
      // An entry longer than the buffer keeps its first 1023 bytes; the address is only taken
      // when both of its '<' lie in what was kept, so a cut never shortens an address.
      if (length < kEntryBufferSize - 1) {
        entry[length++] = static_cast<char>(c);
      }
      continue;
    }
    std::string_view address;
    const EntryResult result = addressOfEntry(std::string_view(entry, length), address);
    length = 0;
    if (result == EntryResult::kTooLong) {
      reportDiagnostic("[%s] Static host address longer than %d characters passed over",
                       "parseStaticLeases", MAX_IPADDRESS_LENGTH - 1);
      continue;
    }
    if (result != EntryResult::kFound) {
      continue;
    }
    if (iHostsDetected >= MAX_CLIENTCOUNT) {
      if (!tableFullReported) {
        reportDiagnostic("[%s] More than %d static hosts, the rest passed over",
                         "parseStaticLeases", MAX_CLIENTCOUNT);
        tableFullReported = true;
      }
      continue;
    }
    data_t& host = tBandwidthUsage[static_cast<std::size_t>(iHostsDetected)];
    copyText(host.ip, address);
    ++iHostsDetected;
    std::printf("Found host [%s]\n", host.ip);
  }
  return iHostsDetected;
}
