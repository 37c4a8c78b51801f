#pragma once

#include <string_view>

// Signs that forwarded traffic is offloaded past every chain, so that per-host counters miss
// most of it. Each reads what one source prints or holds.

// "nft list flowtables" (or "nft list ruleset") shows at least one flowtable.
bool nftListsFlowtable(std::string_view listing);

// The firmware's "nvram get ctf_disable": "0" means its offloading engine is on; empty or
// anything else means none.
bool nvramCtfActive(std::string_view value);

// OpenWrt's /etc/config/firewall switches software or hardware flow offloading on in its
// "config defaults" section.
bool openWrtFlowOffloading(std::string_view firewallConfig);
