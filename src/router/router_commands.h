#pragma once

#include <string>
#include <vector>

inline constexpr const char* DEFAULT_IPTABLE_TRAFFIC_NAME = "vellumtap-traffic-all";

// Command texts run on the router. Those built from the chain name go through the shell; the
// rule commands carry an address read from the firmware and are argument vectors.
inline constexpr const char* IPTABLES_LIST_CHAIN_FORMAT = "iptables -L %s -vnx";
inline constexpr const char* IPTABLES_ZERO_CHAIN_FORMAT = "iptables -Z %s";
inline constexpr const char* IPTABLES_LIST_CHAIN_JOINED_FORMAT = "iptables -L %s -vnx 2>&1";
inline constexpr const char* IPTABLES_CREATE_CHAIN_FORMAT = "iptables -N %s 2>&1";
inline constexpr const char* IPTABLES_HOOK_CHAIN_FORMAT = "iptables -I FORWARD 1 -j %s 2>&1";
inline constexpr const char* NVRAM_GET_STATIC_LEASES = "nvram get dhcpd_static";

// Fills format's one %s with the chain name.
std::string routerCommand(const char* format, const std::string& chainName);
std::vector<std::string> incomingRuleCommand(const std::string& chainName,
                                             const std::string& address);
std::vector<std::string> outgoingRuleCommand(const std::string& chainName,
                                             const std::string& address);
// The argument vector shown as one line in progress messages.
std::string joinCommand(const std::vector<std::string>& argv);
