#pragma once

#include <optional>
#include <string>

// Given a dotted IPv4 address, its name (reverse lookup); given anything inet_addr rejects
// (255.255.255.255 included), its first IPv4 address as dotted text. nullopt when nothing found.
std::optional<std::string> GetHostNameOrIP(const char* sHost);
