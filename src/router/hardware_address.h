#pragma once

#include <optional>
#include <string>
#include <string_view>

// Hardware (Ethernet) addresses in the one form the program stores and compares: six octets of
// two lower-case hex digits separated by ':', as ip and dnsmasq's lease file write them.

// "00:11:22:33:44:55" or "00-11-22-33-44-55" in any letter case, in the stored form; nullopt for
// any other text (dnsmasq's wildcards "11:22:33:*:*:*" included: they make no single device).
std::optional<std::string> hardwareAddress(std::string_view text);

// A stored address with the locally administered bit set (the second lowest bit of the first
// octet): a randomised address, which a phone may change from one network or day to the next.
bool isRandomisedMac(std::string_view mac);

// A stored address that can belong to one device: not all zeros, and no group address (the lowest
// bit of the first octet).
bool isDeviceMac(std::string_view mac);
