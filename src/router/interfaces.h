#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "router/interface_name.h"

// The LAN and WAN interfaces between which the automatic counting counts.

struct CountingInterfaces {
  std::vector<std::string> lan;  // each once, in the order found or given
  std::vector<std::string> wan;
};

// The choice from what ip prints: WAN is every interface that a default route leaves by
// (`ip -j route show default`, `ip -6 -j route show default`), LAN every other interface that is
// up and holds an IPv4 address or an IPv6 address that is not link-local (`ip -j addr show`),
// loopback aside. A name that isInterfaceName refuses is left out and added to *refused. nullopt,
// with *error set, when a text is no JSON of ip -j.
std::optional<CountingInterfaces> chooseInterfaces(std::string_view routes4,
                                                   std::string_view routes6,
                                                   std::string_view addresses,
                                                   std::vector<std::string>* refused,
                                                   std::string* error);

// Runs the three ip commands (found on the children's PATH) and chooses from what they print;
// nullopt after one line on standard error when one of them fails, or when either side comes
// out empty (the line then names the flags that give the interfaces instead).
std::optional<CountingInterfaces> readInterfaces();
