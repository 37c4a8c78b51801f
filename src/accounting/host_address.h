#pragma once

#include <string>
#include <string_view>

// Address texts of either family. A host is stored, named and compared in one text: an IPv6
// address in the form inet_ntop gives (lower case, the longest run of zero groups as "::"), so a
// listing, an nft counter name and a static host entry that write it differently still agree.

// The longest address text: an IPv6 address with an IPv4 tail (INET6_ADDRSTRLEN less its NUL).
inline constexpr std::size_t kLongestAddressText = 45;

// A valid address text of either family (no prefix length, no brackets, no zone).
bool isIpv4Address(std::string_view text);
bool isIpv6Address(std::string_view text);

// text in the stored form: an IPv6 address rewritten as inet_ntop writes it; any other text
// (an IPv4 address, a name, a prefix) as it is.
std::string canonicalHost(std::string_view text);
