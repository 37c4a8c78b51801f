#include "reports/host_lookup.h"

#include "platform/resolver.h"

// Each call asks the resolver afresh: reports are run once and then end, so a cache would only
// hide a renamed host from the next run's caller, never save a lookup within one run's rows.
std::optional<std::string> GetHostNameOrIP(const char* sHost) {
  if (sHost == nullptr) {
    return std::nullopt;
  }
  // inet_addr cannot tell 255.255.255.255 from a failed conversion, so that address, like any
  // text it rejects, is looked up as a name (which gives the address back unchanged).
  if (const auto address = parseIPv4(sHost)) {
    return reverseLookup(*address);
  }
  return forwardLookup(sHost);
}
