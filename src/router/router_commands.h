#pragma once

#include <cstddef>
#include <string>
#include <vector>

inline constexpr const char* DEFAULT_IPTABLE_TRAFFIC_NAME = "vellumtap-traffic-all";

// The most of a firewall's listing that is read, by a reading and by the set-up alike: far above
// what 101 hosts list (a chain in about 18 KB; with nft their 202 counters in 25-30 KB, the
// whole table with its rules in 74 KB, 89 KB for long IPv6 addresses), and low enough that
// holding a runaway command's output cannot exhaust a router's memory.
inline constexpr std::size_t kLongestListing = 8 * 1024 * 1024;

// The iptables and ip6tables commands run on the router, as argument vectors: a chain name or an
// address never passes through a shell. Each program is found on the children's PATH (never by
// an absolute path: a test's stand-in must win).

// The address family of a host, and with it the program that holds its rules.
enum class IpFamily { kIpv4, kIpv6 };
// "iptables" or "ip6tables".
const char* iptablesProgram(IpFamily family);

// iptables -L CHAIN -vnx: the chain with exact counters.
std::vector<std::string> chainListingCommand(const std::string& chainName,
                                             IpFamily family = IpFamily::kIpv4);
// iptables -N CHAIN
std::vector<std::string> createChainCommand(const std::string& chainName, IpFamily family);
// iptables -C FORWARD -j CHAIN (exit status 0 when the jump is there), and the insert at
// position 1 of FORWARD.
std::vector<std::string> checkJumpCommand(const std::string& chainName, IpFamily family);
std::vector<std::string> insertJumpCommand(const std::string& chainName, IpFamily family);

// A host's accounting rule: traffic to it (incoming) or from it (outgoing).
enum class RuleDirection { kIncoming, kOutgoing };
// iptables -C CHAIN -d|-s ADDRESS (exit status 0 when the rule is there), and the append.
std::vector<std::string> checkRuleCommand(const std::string& chainName, const std::string& address,
                                          RuleDirection direction, IpFamily family);
std::vector<std::string> appendRuleCommand(const std::string& chainName, const std::string& address,
                                           RuleDirection direction, IpFamily family);

// The argument vector shown as one line in progress messages.
std::string joinCommand(const std::vector<std::string>& argv);
