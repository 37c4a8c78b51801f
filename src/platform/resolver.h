#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Raw IPv4 name service calls; the reports' lookup rule lives in reports/host_lookup.

// inet_addr's reading of text: nullopt for INADDR_NONE (which 255.255.255.255 also gives).
std::optional<std::uint32_t> parseIPv4(const char* text);
// The official name of a network-order IPv4 address, nullopt when none.
std::optional<std::string> reverseLookup(std::uint32_t networkOrderAddress);
// The first IPv4 address of name as dotted text, nullopt when none.
std::optional<std::string> forwardLookup(const char* name);
