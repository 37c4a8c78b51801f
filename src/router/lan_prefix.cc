/*
 * Turns address text into bytes, clears the host bits and compares or writes back the result, to
 * check, make and match LAN prefixes. Both makers of a LanPrefix go through binaryOf and
 * clearHostBits, but one refuses set host bits where the other drops them. No state is kept
 * between calls.
 */
#include "router/lan_prefix.h"

#include <arpa/inet.h>

#include <array>

#include "accounting/host_address.h"
#include "platform/text.h"

namespace {

// An address of either family as its 16 bytes (IPv4 in the first 4).
struct Binary {
  IpFamily family = IpFamily::kIpv4;
  std::array<unsigned char, 16> bytes{};
};

std::optional<Binary> binaryOf(std::string_view text) {
  if (text.size() > kLongestAddressText) {
    return std::nullopt;
  }
  // inet_pton needs a terminated string, which a string_view does not promise.
  const std::string copy(text);
  Binary binary;
  if (inet_pton(AF_INET, copy.c_str(), binary.bytes.data()) == 1) {
    return binary;
  }
  binary.family = IpFamily::kIpv6;
  if (inet_pton(AF_INET6, copy.c_str(), binary.bytes.data()) == 1) {
    return binary;
  }
  return std::nullopt;
}

int bitsOf(IpFamily family) {
  return family == IpFamily::kIpv4 ? 32 : 128;
}

std::string textOf(const Binary& binary) {
  char text[INET6_ADDRSTRLEN];
  const int af = binary.family == IpFamily::kIpv4 ? AF_INET : AF_INET6;
  return inet_ntop(af, binary.bytes.data(), text, sizeof text) != nullptr ? text : "";
}

void clearHostBits(Binary& binary, int length) {
  const int bits = bitsOf(binary.family);
  for (int bit = length; bit < bits; ++bit) {
    binary.bytes[static_cast<std::size_t>(bit / 8)] &=
        static_cast<unsigned char>(~(0x80u >> (bit % 8)));
  }
}

// At most three digits keep the number below 1000; "0" passes but "024" does not, so each length
// has one spelling.
std::optional<int> lengthOf(std::string_view text, IpFamily family) {
  if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != text.npos ||
      (text.size() > 1 && text[0] == '0')) {
    return std::nullopt;
  }
  const int length = static_cast<int>(leadingDigits(text));
  return length <= bitsOf(family) ? std::optional<int>(length) : std::nullopt;
}

}  // namespace

std::optional<LanPrefix> parseLanPrefix(std::string_view text) {
  const std::size_t slash = text.find('/');
  if (slash == text.npos) {
    return std::nullopt;
  }
  const std::string_view address = text.substr(0, slash);
  const std::optional<Binary> binary = binaryOf(address);
  if (!binary || !isCanonicalAddress(address)) {
    return std::nullopt;
  }
  const std::optional<int> length = lengthOf(text.substr(slash + 1), binary->family);
  if (!length) {
    return std::nullopt;
  }
  Binary network = *binary;
  clearHostBits(network, *length);
  if (network.bytes != binary->bytes) {
    return std::nullopt;
  }
  return LanPrefix{binary->family, std::string(address), *length};
}

std::optional<LanPrefix> prefixOfAddress(std::string_view address, int length) {
  std::optional<Binary> binary = binaryOf(address);
  if (!binary || length < 0 || length > bitsOf(binary->family)) {
    return std::nullopt;
  }
  clearHostBits(*binary, length);
  return LanPrefix{binary->family, textOf(*binary), length};
}

bool isCanonicalAddress(std::string_view text) {
  return (isIpv4Address(text) || isIpv6Address(text)) && canonicalHost(text) == text;
}

bool prefixHolds(const LanPrefix& prefix, std::string_view address) {
  std::optional<Binary> binary = binaryOf(address);
  if (!binary || binary->family != prefix.family) {
    return false;
  }
  clearHostBits(*binary, prefix.length);
  // Compares text, so prefix.network must be spelled as inet_ntop writes it.
  return textOf(*binary) == prefix.network;
}
