#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dates/date_values.h"

// The automatic counting in the program's table inet vellumtap: every LAN address counted by the
// kernel in dynamic sets, one element per address and direction, in two generations (a and b) of
// six sets and two chains each. The base chain "count" runs after the router's own filter and
// jumps from LAN to WAN into up_G and from WAN to LAN into down_G of the live generation G; each
// of its two rules carries the day G began as its comment. What no set element holds (a full
// set) goes to four named counters shared by both generations ("other.up4" and so on).

inline constexpr const char* kNftCountChain = "count";
inline constexpr const char* kLanInterfacesSet = "lan_interfaces";
inline constexpr const char* kWanInterfacesSet = "wan_interfaces";
inline constexpr std::uint32_t kDefaultSetSize = 4096;
inline constexpr std::uint32_t kLargestSetSize = 65536;

enum class Generation { kA, kB };
inline constexpr Generation kGenerations[] = {Generation::kA, Generation::kB};
char generationLetter(Generation generation);
Generation otherGeneration(Generation generation);
inline std::size_t indexOf(Generation generation) {
  return generation == Generation::kA ? 0 : 1;
}

// The live generation and the local day it began.
struct LiveGeneration {
  Generation generation = Generation::kA;
  DateValue since = 0;
  friend bool operator==(const LiveGeneration&, const LiveGeneration&) = default;
};
// "vellumtap generation a from 20270103": the comment of the jump rules.
std::string generationComment(const LiveGeneration& live);
// nullopt for a text of another form or a day that is no calendar date.
std::optional<LiveGeneration> generationOfComment(std::string_view comment);

// The six sets of a generation, by what they count.
enum class SetRole { kUp4, kDown4, kUp6, kDown6, kMac4, kMac6 };
inline constexpr SetRole kSetRoles[] = {SetRole::kUp4,   SetRole::kDown4, SetRole::kUp6,
                                        SetRole::kDown6, SetRole::kMac4,  SetRole::kMac6};
// "up4_a" and so on.
std::string setName(SetRole role, Generation generation);
// The set of that name, nullopt for any other name.
struct GenerationSet {
  SetRole role;
  Generation generation;
};
std::optional<GenerationSet> generationSetOfName(std::string_view name);
// The key type as nft writes it in a set declaration ("ipv4_addr", "ether_addr . ipv6_addr").
const char* setType(SetRole role);
// A mac set's elements are (hardware address, address) pairs counting the upload of both.
bool isMacSet(SetRole role);
// Bytes sent by the address (true) or to it (false); mac sets count what their address sent.
bool countsUpload(SetRole role);

// The chain of a generation for one direction: "up_a" (LAN to WAN), "down_a".
std::string chainName(bool up, Generation generation);

// The overflow counters: bytes sent by (up) or to (down) LAN addresses that no element holds.
inline constexpr const char* kOtherCounters[] = {"other.up4", "other.up6", "other.down4",
                                                 "other.down6"};
bool isUploadCounter(std::string_view name);

// One rule as the set-up writes it (nft text after "add rule inet vellumtap CHAIN") and as a
// listing shows it (the signature of nft_ruleset.h).
struct CountingRule {
  std::string text;
  std::string signature;
};
// The rules of up_G or down_G, in chain order: per family the update of the address's element
// (with its counter), then the overflow counter for an address not in the set; up_G ends with
// the updates of the mac sets.
std::vector<CountingRule> generationRules(bool up, Generation generation);
// The two rules of "count" for the live generation, with its comment.
std::vector<CountingRule> countRules(const LiveGeneration& live);

// Sizes of a generation's six sets, in the order of kSetRoles.
using SetSizes = std::vector<std::uint32_t>;

// nft commands, one command per text; nftBatchCommand runs them as one transaction.
std::string addTableCommand(std::string_view table);
std::string addSetCommand(std::string_view table, SetRole role, Generation generation,
                          std::uint32_t size);
std::string addInterfacesSetCommand(std::string_view table, const char* set);
std::string addInterfacesCommand(std::string_view table, const char* set,
                                 const std::vector<std::string>& interfaces);
std::string addCountChainCommand(std::string_view table);
std::string addChainCommand(std::string_view table, const std::string& chain);
std::string addRuleCommand(std::string_view table, const std::string& chain,
                           const CountingRule& rule);
std::string flushChainCommand(std::string_view table, const std::string& chain);

// Everything a table of automatic counting holds, in an order nft can add it in one batch:
// interface sets, counters, both generations, the count chain jumping to live.
std::vector<std::string> wholeCountingCommands(std::string_view table,
                                               const std::vector<std::string>& lan,
                                               const std::vector<std::string>& wan,
                                               std::uint32_t size, const LiveGeneration& live);
// The swap: count's two rules replaced by the jumps to next.
std::vector<std::string> switchCommands(const LiveGeneration& next);
// A generation's sets made anew, empty, with its chains' rules: cheaper for the kernel than
// flushing every element, and only ever run on the generation that no jump reaches.
std::vector<std::string> renewCommands(Generation generation, const SetSizes& sizes);

// nft with the commands joined into one command line, which nft runs as one transaction: all of
// them or none. Every name in them is the program's own or an interface name that has been
// checked (isInterfaceName), so no text from outside can add a command.
std::vector<std::string> nftBatchCommand(const std::vector<std::string>& commands,
                                         bool checkOnly = false);
// nft -j -t list ruleset inet: every table of the family without set elements, which nft
// fetches quickly however full the sets are; it shows the jump rules and so the live generation.
std::vector<std::string> nftRulesOverviewCommand();

// The table name of the set-up's trial run (nft -c): never made.
inline constexpr const char* kNftTrialTable = "vellumtap_trial";
