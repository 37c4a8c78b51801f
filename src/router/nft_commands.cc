/*
 * Builds the argument vectors of the nft calls and runs none of them. Family, table and chain
 * names come from the constants that the parsers of nft_counters.h compare against, so a renamed
 * table stays in step on both sides.
 */
#include "router/nft_commands.h"

#include "accounting/host_address.h"
#include "router/nft_counters.h"

std::vector<std::string> nftListTableCommand() {
  return {"nft", "-j", "list", "table", kNftFamily, kNftTable};
}

std::vector<std::string> nftAddTableCommand() {
  return {"nft", "add", "table", kNftFamily, kNftTable};
}

std::vector<std::string> nftAddChainCommand() {
  // Priority -1 sees forwarded packets before a filter chain at the usual priority 0 can drop
  // them, as the jump at position 1 of iptables' FORWARD does.
  return {"nft", "add",  "chain",  kNftFamily, kNftTable, kNftChain,
          "{",   "type", "filter", "hook",     "forward", "priority",
          "-1",  ";",    "policy", "accept",   ";",       "}"};
}

std::vector<std::string> nftAddCounterCommand(const std::string& name) {
  return {"nft", "add", "counter", kNftFamily, kNftTable, name};
}

// The counter has to exist before this rule is added, since the rule refers to it by name. The
// quotes are part of the argument: no shell strips them, and nft's own parser needs them around a
// name with dots in it.
std::vector<std::string> nftAddRuleCommand(const std::string& address, bool incoming) {
  return {"nft",
          "add",
          "rule",
          kNftFamily,
          kNftTable,
          kNftChain,
          isIpv6Address(address) ? "ip6" : "ip",
          incoming ? "daddr" : "saddr",
          address,
          "counter",
          "name",
          "\"" + nftCounterName(address, incoming) + "\""};
}

std::vector<std::string> nftListCountersCommand() {
  return {"nft", "-j", "list", "counters", "table", kNftFamily, kNftTable};
}

std::vector<std::string> nftListFlowtablesCommand() {
  return {"nft", "list", "flowtables"};
}
