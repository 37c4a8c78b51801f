#include "platform/resolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// The reentrant calls want a scratch buffer for the entry's texts; a host with many aliases or
// addresses needs more than the first guess, which the call signals with ERANGE. The cap keeps
// a hostile answer from growing it without end.
constexpr std::size_t kFirstBufferSize = 1024;
constexpr std::size_t kMaxBufferSize = 1024 * 1024;

template <typename Call>
const hostent* lookUp(Call call, hostent& entry, std::vector<char>& buffer) {
  buffer.resize(kFirstBufferSize);
  for (;;) {
    hostent* result = nullptr;
    int hostError = 0;
    const int rc = call(&entry, buffer.data(), buffer.size(), &result, &hostError);
    if (rc == ERANGE && buffer.size() < kMaxBufferSize) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    return rc == 0 ? result : nullptr;
  }
}

// The same call serves both families: the C library already holds it (the reports use it for
// IPv4), so IPv6 names cost a router build nothing more.
std::optional<std::string> nameOf(const void* address, socklen_t size, int family) {
  hostent entry{};
  std::vector<char> buffer;
  const hostent* found = lookUp(
      [&](hostent* ret, char* buf, std::size_t len, hostent** result, int* err) {
        return gethostbyaddr_r(address, size, family, ret, buf, len, result, err);
      },
      entry, buffer);
  if (found == nullptr || found->h_name == nullptr) {
    return std::nullopt;
  }
  return std::string(found->h_name);
}

}  // namespace

std::optional<std::uint32_t> parseIPv4(const char* text) {
  const in_addr_t value = inet_addr(text);
  if (value == INADDR_NONE) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::optional<std::string> reverseLookup(std::uint32_t networkOrderAddress) {
  in_addr address{};
  address.s_addr = networkOrderAddress;
  return nameOf(&address, sizeof address, AF_INET);
}

std::optional<std::string> reverseLookupAddress(std::string_view text) {
  char copy[INET6_ADDRSTRLEN];
  if (text.size() >= sizeof copy) {
    return std::nullopt;
  }
  text.copy(copy, text.size());
  copy[text.size()] = '\0';
  in_addr v4{};
  in6_addr v6{};
  if (inet_pton(AF_INET, copy, &v4) == 1) {
    return nameOf(&v4, sizeof v4, AF_INET);
  }
  if (inet_pton(AF_INET6, copy, &v6) == 1) {
    return nameOf(&v6, sizeof v6, AF_INET6);
  }
  return std::nullopt;
}

std::optional<std::string> forwardLookup(const char* name) {
  hostent entry{};
  std::vector<char> buffer;
  const hostent* found =
      lookUp([&](hostent* ret, char* buf, std::size_t len, hostent** result,
                 int* err) { return gethostbyname_r(name, ret, buf, len, result, err); },
             entry, buffer);
  // Only a 4-byte IPv4 entry is an answer; anything else reads as "not found".
  if (found == nullptr || found->h_addrtype != AF_INET || found->h_length != 4 ||
      found->h_addr_list == nullptr || found->h_addr_list[0] == nullptr) {
    return std::nullopt;
  }
  in_addr first{};
  static_assert(sizeof first == 4);
  std::memcpy(&first, found->h_addr_list[0], sizeof first);
  char text[INET_ADDRSTRLEN];
  if (inet_ntop(AF_INET, &first, text, sizeof text) == nullptr) {
    return std::nullopt;
  }
  return std::string(text);
}
