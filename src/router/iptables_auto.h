#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "accounting/amounts.h"
#include "dates/date_values.h"
#include "router/lan_prefix.h"
#include "router/router_commands.h"

// Automatic counting where nft cannot count in sets: a chain of the program's own in iptables and
// in ip6tables, jumped to from FORWARD only by what leaves or comes in by a WAN interface (so that
// traffic between LAN interfaces, or across a LAN bridge that hands its frames to iptables, is
// never counted), whose rules each end in RETURN so that a packet is counted by the first rule it
// matches only. Per address a rule pair (upload: the address as source,
// download: as destination), each inserted at the top; at the bottom, per LAN prefix a catch-all
// pair that counts whatever no address rule took as host "other". The catch-all is made by the
// set-up (type 6); the address rules by the readings, for the addresses that the neighbour table
// and the DHCP leases show inside a LAN prefix. Each rule carries a comment that says whose it is
// and, for an address rule, the day it was added.

inline constexpr const char* kAutoChain = "vellumtap-traffic-auto";
inline constexpr const char* kOtherComment = "vellumtap other";
// The address rules of one family at most: past it, new addresses stay counted as "other".
inline constexpr std::size_t kMostAddressRules = 2048;
// An address rule goes once its address has counted nothing for this many days and the rule is
// at least as old: the addresses a network rotates through (temporary IPv6 addresses, guests)
// then hold only about a week's rules.
inline constexpr int kUnseenDays = 7;

// The prefixes of the addresses of the named interfaces in an "ip -j addr show" listing, each
// once, IPv4 first: an IPv6 link-local or host-scope address gives none. nullopt, with *error
// set, when the text is no such listing.
std::optional<std::vector<LanPrefix>> prefixesOfInterfaces(std::string_view ipAddrJson,
                                                           const std::vector<std::string>& names,
                                                           std::string* error);

// One rule of the chain as "iptables -L CHAIN -vnx" lists it, when it is one of the program's.
struct AutoRule {
  bool other = false;  // a catch-all pair's rule; else an address rule
  std::string target;  // the address (stored form) or the prefix's text
  RuleDirection direction = RuleDirection::kOutgoing;  // outgoing: the target is the source
  Bytes bytes = 0;
  DateValue day = 0;    // an address rule's day of adding (0 when its comment holds none)
  std::string comment;  // as listed, to delete the rule by
  friend bool operator==(const AutoRule&, const AutoRule&) = default;
};
// The program's rules in a listing of the chain, in the listing's order; rows that are not the
// program's (no comment of its own, another target) are left out. nullopt when the text holds
// no column header line.
std::optional<std::vector<AutoRule>> parseAutoChain(std::string_view listing);

// "vellumtap auto from YYYYMMDD".
std::string addressComment(DateValue day);

// The argument vectors. action is "-C", "-A" or "-D"; an address rule is added with "-I" at
// position 1, above every catch-all.
std::vector<std::string> catchAllCommand(const char* action, const LanPrefix& prefix,
                                         RuleDirection direction);
std::vector<std::string> insertAddressRuleCommand(IpFamily family, const std::string& address,
                                                  RuleDirection direction, DateValue day);
std::vector<std::string> deleteRuleCommand(IpFamily family, const AutoRule& rule);
// A jump from FORWARD to the chain for one WAN interface: outgoing (upload) is what leaves by it
// ("-o"), incoming what comes in by it ("-i"). action is "-C", "-D" or "-I" (at position 1).
std::vector<std::string> wanJumpCommand(IpFamily family, const char* action, const std::string& wan,
                                        RuleDirection direction);
// The jump of every forwarded packet that earlier set-ups made, which counted LAN-to-LAN traffic.
std::vector<std::string> everyPacketJumpCommand(IpFamily family, const char* action);

// What one reading changes in one family's chain.
struct RulePlan {
  std::vector<std::string> add;     // addresses that get a rule pair, in the order offered
  std::vector<std::string> remove;  // addresses whose rules go (every rule of theirs)
  std::size_t refused = 0;          // addresses left to "other" by kMostAddressRules
};
// An address rule's age in days as the reading sees it: none when the address counted traffic
// now or within kUnseenDays (lastSeenDays gives the days since its last sighting, nullopt for
// never).
struct RuleAge {
  std::string address;
  int ruleDays = 0;               // days since the rule was added
  std::optional<int> unseenDays;  // days since the address last counted traffic
  bool countedNow = false;
};
// The plan of one family's chain (listed): rules of aged addresses go; offered addresses
// (neighbours, leases and static hosts, stored form) of the family inside one of its prefixes
// and without rules get a pair, up to most address rules in all.
RulePlan planAddressRules(IpFamily family, const std::vector<AutoRule>& listed,
                          const std::vector<RuleAge>& ages, const std::vector<std::string>& offered,
                          const std::vector<LanPrefix>& prefixes,
                          std::size_t most = kMostAddressRules);

// Days from one day to another (negative when to comes first).
int daysBetween(DateValue from, DateValue to);

// The commands themselves, found on the children's PATH.

// Type 6: the chain of iptables and, for an IPv6 prefix, of ip6tables, each with its jump pair
// from FORWARD per WAN interface, and the catch-all pair of each prefix, adding only what is
// missing ("Adding catch-all rules for LAN prefix [%s]\n" for each pair added). A jump of every
// packet left by an earlier set-up goes once the WAN jumps are in ("Counting only the traffic
// through the WAN interfaces [%s]\n"); the chain's rules and their counters stay as they are.
// False after a line on standard error when a command failed or could not be started.
bool setUpIptablesAutoCounting(const std::vector<LanPrefix>& prefixes,
                               const std::vector<std::string>& wan);

// The LAN prefixes from the interfaces' addresses (ip -j addr show): the named interfaces, or
// when none are named the LAN interfaces that readInterfaces chooses. nullopt after a line on
// standard error, before any command runs for a name that isInterfaceName refuses.
std::optional<std::vector<LanPrefix>> readLanPrefixes(const std::vector<std::string>& interfaces);

// Whether the set-up made the chain: iptables lists it. Runs quietly: a router counting with the
// static rules lists as it always has.
bool iptablesAutoCountingSetUp();

// The program's rules in the chain of a family ("Executing get stats command [%s]\n"). A missing
// IPv6 chain (or no ip6tables) is an empty one; nullopt after a line on standard error when the
// listing fails otherwise.
std::optional<std::vector<AutoRule>> readAutoChain(IpFamily family);

// Deletes every listed rule of the addresses; the addresses whose rules could not all be deleted
// are returned, after a line each on standard error.
std::vector<std::string> removeAddressRules(IpFamily family,
                                            const std::vector<std::string>& addresses,
                                            const std::vector<AutoRule>& listed);
// Inserts a pair for each address with today's comment ("Adding new bandwidth capture rule for
// host [%s]\n"); false after a line on standard error when a command failed. A command that
// cannot be started stops the rest.
bool addAddressRules(IpFamily family, const std::vector<std::string>& addresses, DateValue today);
