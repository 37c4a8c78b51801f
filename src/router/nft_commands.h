#pragma once

#include <string>
#include <vector>

// The nft commands run on the router, as argument vectors (nft joins its arguments into one
// command line of its own language; every address in them has been checked to be one, so no
// text from outside can add a command). "nft" is found on the children's PATH.

// nft -j list table inet vellumtap: the program's table, its chain, counters and rules, as JSON.
std::vector<std::string> nftListTableCommand();
// nft add table inet vellumtap
std::vector<std::string> nftAddTableCommand();
// The forward chain: a base chain on the forward hook, just before the filter's own chains, that
// only counts and accepts.
std::vector<std::string> nftAddChainCommand();
// nft add counter inet vellumtap NAME
std::vector<std::string> nftAddCounterCommand(const std::string& name);
// nft add rule inet vellumtap forward ip|ip6 daddr|saddr ADDRESS counter name "NAME"
std::vector<std::string> nftAddRuleCommand(const std::string& address, bool incoming);
// nft -j list counters table inet vellumtap: what a reading reads.
std::vector<std::string> nftListCountersCommand();
// nft list flowtables: the offloading sign.
std::vector<std::string> nftListFlowtablesCommand();
