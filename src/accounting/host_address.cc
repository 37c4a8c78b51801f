#include "accounting/host_address.h"

#include <arpa/inet.h>

namespace {

// inet_pton wants a NUL-terminated text; every address fits a small buffer.
template <typename Address>
bool parse(int family, std::string_view text, Address& address) {
  if (text.empty() || text.size() > kLongestAddressText ||
      text.find('\0') != std::string_view::npos) {
    return false;
  }
  char buffer[kLongestAddressText + 1];
  text.copy(buffer, text.size());
  buffer[text.size()] = '\0';
  return inet_pton(family, buffer, &address) == 1;
}

}  // namespace

bool isIpv4Address(std::string_view text) {
  in_addr parsed{};
  return parse(AF_INET, text, parsed);
}

bool isIpv6Address(std::string_view text) {
  in6_addr parsed{};
  return parse(AF_INET6, text, parsed);
}

std::string canonicalHost(std::string_view text) {
  in6_addr parsed{};
  // Only a text with a ':' can be an IPv6 address; IPv4 rows never pay for the conversion.
  if (text.find(':') == std::string_view::npos || !parse(AF_INET6, text, parsed)) {
    return std::string(text);
  }
  char canonical[INET6_ADDRSTRLEN];
  if (inet_ntop(AF_INET6, &parsed, canonical, sizeof canonical) == nullptr) {
    return std::string(text);
  }
  return canonical;
}
