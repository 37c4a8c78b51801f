#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// The program's own nftables table, and the named counters in it: one per host and direction,
// named "in.ADDRESS" or "out.ADDRESS" with an IPv6 address's ':' written as '-' (nft names take
// no ':').
inline constexpr const char* kNftFamily = "inet";
inline constexpr const char* kNftTable = "vellumtap";
inline constexpr const char* kNftChain = "forward";

struct NftCounter {
  std::string host;
  bool incoming = true;  // bytes to the host; false: bytes from it
  unsigned long long bytes = 0;
};

// The counter name of a host and direction.
std::string nftCounterName(std::string_view host, bool incoming);
// The host and direction a counter name stands for; nullopt for a name of another form.
std::optional<NftCounter> nftCounterOfName(std::string_view name);

// The counters of the program's table in the output of "nft -j list counters table inet
// vellumtap" (or of "nft -j list ruleset"). False, with *error set, when the text is no such JSON
// document; counters of other tables or with names of another form are passed over and counted
// in *passedOver.
bool parseNftCounters(std::string_view json, std::vector<NftCounter>& counters, std::string* error,
                      int* passedOver = nullptr);

// What the set-up finds of its table in "nft -j list table inet vellumtap".
struct NftTableState {
  bool chain = false;              // the chain "forward" is there
  bool hooked = false;             // ... as a base chain on the forward hook
  std::set<std::string> counters;  // the names of the table's counters
  std::set<std::string> counted;   // the counter names that a rule of the chain updates
};
// False, with *error set, when the text is no such JSON document.
bool parseNftTable(std::string_view json, NftTableState& state, std::string* error);

// One element of a set that holds counters, as nft -j lists it: {"elem": {"val": KEY, "counter":
// {"packets": P, "bytes": B}}}, a concatenated key as {"concat": [MAC, ADDRESS]}.
struct NftElement {
  std::string address;  // the key, or its last part, as nft wrote it
  std::string mac;      // the first part of a concatenated key; empty for a plain one
  unsigned long long bytes = 0;
};

struct NftSetElements {
  std::string name;
  std::uint32_t size = 0;            // 0: none listed
  std::vector<NftElement> elements;  // the elements with a counter, in listing order
};

struct NftNamedCounter {
  std::string name;
  unsigned long long bytes = 0;
};

// What a reading takes from "nft -j list table inet vellumtap": the sets and named counters of
// the program's table, whether it holds a chain of that name (countChain) and the comments of
// that chain's rules, in chain order (empty for a rule without one).
struct NftCountingListing {
  std::vector<NftSetElements> sets;
  std::vector<NftNamedCounter> counters;
  bool countChain = false;
  std::vector<std::string> countComments;
};

// Reads the listing as it streams past, keeping only the elements and counters, so that tens of
// thousands of elements never stand in memory as a document. Objects of other tables are passed
// over, and so is an element without a counter or a key of another form. False, with *error
// set, when the text is no JSON listing of nft -j.
bool parseNftCountingListing(std::string_view json, NftCountingListing& listing, std::string* error,
                             std::string_view countChain = "count");
