/*
 * Brings hardware addresses into one lower-case, colon-separated form and tests the two flag bits
 * of the first octet on text already in that form.
 */
#include "router/hardware_address.h"

#include "platform/text.h"

namespace {

bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hexValue(char c) {
  // ASCII puts the digits before the letters, so one comparison tells them apart; c must have
  // passed isHexDigit.
  return c <= '9' ? c - '0' : asciiLower(c) - 'a' + 10;
}

// The first octet of a stored address; -1 for a text of another form.
int firstOctet(std::string_view mac) {
  if (mac.size() != 17 || !isHexDigit(mac[0]) || !isHexDigit(mac[1])) {
    return -1;
  }
  // "a6" gives 10 * 16 + 6 = 166, whose bit 0x02 is set and bit 0x01 clear: randomised, yet a
  // device's.
  return hexValue(mac[0]) * 16 + hexValue(mac[1]);
}

}  // namespace

std::optional<std::string> hardwareAddress(std::string_view text) {
  if (text.size() != 17) {
    return std::nullopt;
  }
  std::string mac;
  mac.reserve(17);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i % 3 == 2) {
      if (c != ':' && c != '-') {
        return std::nullopt;
      }
      mac += ':';
    } else if (isHexDigit(c)) {
      mac += asciiLower(c);
    } else {
      return std::nullopt;
    }
  }
  return mac;
}

bool isRandomisedMac(std::string_view mac) {
  const int octet = firstOctet(mac);
  return octet >= 0 && (octet & 0x02) != 0;
}

bool isDeviceMac(std::string_view mac) {
  const int octet = firstOctet(mac);
  return octet >= 0 && (octet & 0x01) == 0 && mac != "00:00:00:00:00:00";
}
