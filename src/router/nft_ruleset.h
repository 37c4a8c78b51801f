#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// The shape of the program's table as an nft -j listing shows it (whole, or without set
// elements with -t): what the set-up of the automatic counting compares with what it wants, and
// what a reading learns the live generation from.

struct NftSetShape {
  std::string type;               // "ipv4_addr", or a concatenation "ether_addr . ipv4_addr"
  std::uint32_t size = 0;         // 0: no size given
  std::size_t elements = 0;       // as listed (none in a listing without elements)
  std::vector<std::string> keys;  // the elements that are plain strings (interface names)
};

struct NftChainShape {
  std::string hook;  // empty for a chain that no hook calls
  int priority = 0;
  // Each rule as its signature (ruleSignature), in chain order, and its comment.
  std::vector<std::string> rules;
  std::vector<std::string> comments;
};

struct NftTableShape {
  bool present = false;  // the listing holds the table
  std::map<std::string, NftSetShape> sets;
  std::set<std::string> counters;
  std::map<std::string, NftChainShape> chains;
};

// The program's table (inet vellumtap) in a listing of it or of a whole ruleset. False, with
// *error set, when the text is no JSON listing of nft -j.
bool parseNftTableShape(std::string_view json, NftTableShape& table, std::string* error,
                        std::string_view tableName = "vellumtap");

// A rule's expressions in a form close to nft's own text, one per expression joined by spaces:
// "update @up4_a { ip saddr counter }", "ip saddr != @up4_a", "counter name other.up4",
// "iifname == @lan_interfaces", "jump up_a" ("==" for a lookup however nft wrote it); an
// expression of any other form gives "?", so that it matches no rule the program writes.
std::string ruleSignatureOfJson(std::string_view ruleExpressionsJson);
