/*
 * Composes the nft commands for counting traffic per address in dynamic sets, which exist twice,
 * as generations a and b. The two rules of the count chain jump to the up and down chains of the
 * live generation, so switchCommands() moves the counting by replacing those rules, and
 * renewCommands() rebuilds a generation with empty sets. The jump rules carry a comment with the
 * live letter and its first day, which generationOfComment() reads back, so the table itself
 * records its state. Nothing is run here: the commands are strings that nftBatchCommand() joins
 * into one nft call.
 */
#include "router/nft_generations.h"

#include <charconv>

#include "router/nft_counters.h"

namespace {

constexpr std::string_view kCommentStart = "vellumtap generation ";
constexpr std::string_view kCommentDay = " from ";

struct RoleNames {
  const char* base;
  const char* type;
  const char* key;  // what the rules put into an element
};

// The one place where a role's name, type and key are paired: the order of the key's parts has to
// match the order in the type. The last role is returned after the switch, so each path returns a
// value without a default label that would hide a forgotten role from the compiler's warning.
RoleNames namesOf(SetRole role) {
  switch (role) {
    case SetRole::kUp4:
      return {"up4", "ipv4_addr", "ip saddr"};
    case SetRole::kDown4:
      return {"down4", "ipv4_addr", "ip daddr"};
    case SetRole::kUp6:
      return {"up6", "ipv6_addr", "ip6 saddr"};
    case SetRole::kDown6:
      return {"down6", "ipv6_addr", "ip6 daddr"};
    case SetRole::kMac4:
      return {"mac4", "ether_addr . ipv4_addr", "ether saddr . ip saddr"};
    case SetRole::kMac6:
      break;
  }
  return {"mac6", "ether_addr . ipv6_addr", "ether saddr . ip6 saddr"};
}

// Converting there and back catches numbers that are no calendar day, such as one with month 13.
bool isValidDay(DateValue day) {
  const std::chrono::year_month_day date = fromDateValue(day);
  return date.ok() && toDateValue(date) == day;
}

// The element's own counter is kept by the rule's statement rather than by a counter in the set's
// declaration: the kernel took a set-level counter from about 5.7 but left the elements that
// packets add without one until about 5.11, which a trial run cannot see; the statement of the
// rule works on both sides of that.
CountingRule updateRule(SetRole role, Generation generation) {
  // For kUp4 in generation a this gives "update @up4_a { ip saddr counter }": a new address gets
  // an element, a known one has its counter raised.
  const std::string text = std::string("update @") + setName(role, generation) + " { " +
                           namesOf(role).key + " counter }";
  return {text, text};
}

// Has to follow the update rule of the same set. After that rule a packet's address is in the set
// unless the set was full, so what still fails the lookup is the overflow, and its bytes go to the
// shared named counter instead of being lost. The two strings differ only in the quotes around the
// counter's name.
CountingRule overflowRule(SetRole role, Generation generation, const char* counter) {
  const std::string match =
      std::string(namesOf(role).key) + " != @" + setName(role, generation) + " counter name ";
  return {match + "\"" + counter + "\"", match + counter};
}

std::string quoted(const std::string& text) {
  return "\"" + text + "\"";
}

}  // namespace

// The letter goes into set names, chain names and the rule comment, so a running table can be read
// only while it stays the same here.
char generationLetter(Generation generation) {
  return generation == Generation::kA ? 'a' : 'b';
}

Generation otherGeneration(Generation generation) {
  return generation == Generation::kA ? Generation::kB : Generation::kA;
}

std::string generationComment(const LiveGeneration& live) {
  return std::string(kCommentStart) + generationLetter(live.generation) + std::string(kCommentDay) +
         std::to_string(live.since);
}

// The strict inverse of generationComment(): a comment that differs in any part gives nullopt, so
// a rule from elsewhere is not taken for the live one.
std::optional<LiveGeneration> generationOfComment(std::string_view comment) {
  if (!comment.starts_with(kCommentStart)) {
    return std::nullopt;
  }
  comment.remove_prefix(kCommentStart.size());
  // After the start come 1 letter, the 6 characters of " from " and 8 digits, 15 in all. Checking
  // the length first keeps the index and the substr() calls below in range.
  if (comment.size() != 1 + kCommentDay.size() + 8 || (comment[0] != 'a' && comment[0] != 'b') ||
      comment.substr(1, kCommentDay.size()) != kCommentDay) {
    return std::nullopt;
  }
  const std::string_view digits = comment.substr(1 + kCommentDay.size());
  DateValue day = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), day);
  // from_chars() stops without an error at the first character that is no digit, so the end
  // position is compared too: "1234567x" is refused.
  if (error != std::errc() || end != digits.data() + digits.size() || !isValidDay(day)) {
    return std::nullopt;
  }
  return LiveGeneration{comment[0] == 'a' ? Generation::kA : Generation::kB, day};
}

std::string setName(SetRole role, Generation generation) {
  return std::string(namesOf(role).base) + "_" + generationLetter(generation);
}

// Compares with the names setName() builds rather than taking the text apart, so the spelling is
// defined once: "mac4_b" gives kMac4 and generation b, while "mac4_c" gives nullopt.
std::optional<GenerationSet> generationSetOfName(std::string_view name) {
  for (const Generation generation : kGenerations) {
    for (const SetRole role : kSetRoles) {
      if (name == setName(role, generation)) {
        return GenerationSet{role, generation};
      }
    }
  }
  return std::nullopt;
}

const char* setType(SetRole role) {
  return namesOf(role).type;
}

bool isMacSet(SetRole role) {
  return role == SetRole::kMac4 || role == SetRole::kMac6;
}

// The hardware address sets count as upload because their rules read the source address of the
// frame, which is the device's own only on the way out.
bool countsUpload(SetRole role) {
  return role != SetRole::kDown4 && role != SetRole::kDown6;
}

std::string chainName(bool up, Generation generation) {
  return std::string(up ? "up_" : "down_") + generationLetter(generation);
}

bool isUploadCounter(std::string_view name) {
  return name.starts_with("other.up");
}

// Each overflow rule stands directly after the update rule it depends on. An IPv4 packet passes
// the IPv6 rules without a match, and the other way round, so one chain serves both families. The
// down chain gets 4 rules, the up chain 6.
std::vector<CountingRule> generationRules(bool up, Generation generation) {
  const SetRole v4 = up ? SetRole::kUp4 : SetRole::kDown4;
  const SetRole v6 = up ? SetRole::kUp6 : SetRole::kDown6;
  std::vector<CountingRule> rules = {
      updateRule(v4, generation),
      overflowRule(v4, generation, up ? "other.up4" : "other.down4"),
      updateRule(v6, generation),
      overflowRule(v6, generation, up ? "other.up6" : "other.down6"),
  };
  if (up) {
    // After the counting rules: a packet without an Ethernet header (a tun interface) ends the
    // rule that reads one, and must have been counted by then.
    rules.push_back(updateRule(SetRole::kMac4, generation));
    rules.push_back(updateRule(SetRole::kMac6, generation));
  }
  return rules;
}

// Upload is what enters on a LAN interface and leaves on a WAN one, download the reverse; traffic
// between two LAN interfaces matches neither rule and is not counted. Both rules carry the same
// generation comment.
std::vector<CountingRule> countRules(const LiveGeneration& live) {
  std::vector<CountingRule> rules;
  for (const bool up : {true, false}) {
    const char* from = up ? kLanInterfacesSet : kWanInterfacesSet;
    const char* to = up ? kWanInterfacesSet : kLanInterfacesSet;
    const std::string jump = " jump " + chainName(up, live.generation);
    rules.push_back({std::string("iifname @") + from + " oifname @" + to + jump + " comment " +
                         quoted(generationComment(live)),
                     std::string("iifname == @") + from + " oifname == @" + to + jump});
  }
  return rules;
}

std::string addTableCommand(std::string_view table) {
  return std::string("add table ") + kNftFamily + " " + std::string(table);
}

// The size is what bounds the kernel memory a flood of addresses can take, and reaching it is what
// sends packets on to the overflow rule. The dynamic flag lets rules add elements from the packet
// path.
std::string addSetCommand(std::string_view table, SetRole role, Generation generation,
                          std::uint32_t size) {
  return std::string("add set ") + kNftFamily + " " + std::string(table) + " " +
         setName(role, generation) + " { type " + setType(role) + "; size " + std::to_string(size) +
         "; flags dynamic; }";
}

std::string addInterfacesSetCommand(std::string_view table, const char* set) {
  return std::string("add set ") + kNftFamily + " " + std::string(table) + " " + set +
         " { type ifname; }";
}

// Expects at least one interface, as the names are written straight between the braces: lan0 and
// lan1 give { "lan0", "lan1" }.
std::string addInterfacesCommand(std::string_view table, const char* set,
                                 const std::vector<std::string>& interfaces) {
  std::string command =
      std::string("add element ") + kNftFamily + " " + std::string(table) + " " + set + " { ";
  for (std::size_t i = 0; i < interfaces.size(); ++i) {
    command += (i == 0 ? "" : ", ") + quoted(interfaces[i]);
  }
  return command + " }";
}

std::string addCountChainCommand(std::string_view table) {
  // After the router's own filter (priority filter, 0): what it drops is no host's traffic.
  return std::string("add chain ") + kNftFamily + " " + std::string(table) + " " + kNftCountChain +
         " { type filter hook forward priority filter + 10; policy accept; }";
}

std::string addChainCommand(std::string_view table, const std::string& chain) {
  return std::string("add chain ") + kNftFamily + " " + std::string(table) + " " + chain;
}

std::string addRuleCommand(std::string_view table, const std::string& chain,
                           const CountingRule& rule) {
  return std::string("add rule ") + kNftFamily + " " + std::string(table) + " " + chain + " " +
         rule.text;
}

// Removes the rules but keeps the chain, so a jump to it elsewhere stays valid.
std::string flushChainCommand(std::string_view table, const std::string& chain) {
  return std::string("flush chain ") + kNftFamily + " " + std::string(table) + " " + chain;
}

// The order follows the references: sets and named counters come before the rules that use them,
// and the generation chains before the count chain that jumps to them. Both generations are built
// in full, though only that of live is jumped to, so that a later switch needs no new sets. The
// table name is a parameter here, while switchCommands() and renewCommands() work on the program's
// own table.
std::vector<std::string> wholeCountingCommands(std::string_view table,
                                               const std::vector<std::string>& lan,
                                               const std::vector<std::string>& wan,
                                               std::uint32_t size, const LiveGeneration& live) {
  std::vector<std::string> commands = {addTableCommand(table)};
  for (const auto& [set, interfaces] :
       {std::pair{kLanInterfacesSet, &lan}, std::pair{kWanInterfacesSet, &wan}}) {
    commands.push_back(addInterfacesSetCommand(table, set));
    commands.push_back(addInterfacesCommand(table, set, *interfaces));
  }
  for (const char* counter : kOtherCounters) {
    commands.push_back(std::string("add counter ") + kNftFamily + " " + std::string(table) + " " +
                       counter);
  }
  for (const Generation generation : kGenerations) {
    for (const SetRole role : kSetRoles) {
      commands.push_back(addSetCommand(table, role, generation, size));
    }
    for (const bool up : {true, false}) {
      const std::string chain = chainName(up, generation);
      commands.push_back(addChainCommand(table, chain));
      for (const CountingRule& rule : generationRules(up, generation)) {
        commands.push_back(addRuleCommand(table, chain, rule));
      }
    }
  }
  commands.push_back(addCountChainCommand(table));
  for (const CountingRule& rule : countRules(live)) {
    commands.push_back(addRuleCommand(table, kNftCountChain, rule));
  }
  return commands;
}

// Meant to go out as one batch: between a flush and new rules sent separately, packets would pass
// uncounted.
std::vector<std::string> switchCommands(const LiveGeneration& next) {
  std::vector<std::string> commands = {flushChainCommand(kNftTable, kNftCountChain)};
  for (const CountingRule& rule : countRules(next)) {
    commands.push_back(addRuleCommand(kNftTable, kNftCountChain, rule));
  }
  return commands;
}

// The chains are flushed first because nft refuses to delete a set that a rule still uses, and
// they are refilled last because their rules need the new sets. Deleting a set discards its
// counts, so they must have been read by then.
std::vector<std::string> renewCommands(Generation generation, const SetSizes& sizes) {
  std::vector<std::string> commands;
  for (const bool up : {true, false}) {
    commands.push_back(flushChainCommand(kNftTable, chainName(up, generation)));
  }
  for (std::size_t i = 0; i < std::size(kSetRoles); ++i) {
    commands.push_back(std::string("delete set ") + kNftFamily + " " + kNftTable + " " +
                       setName(kSetRoles[i], generation));
    // Sizes are matched to roles by position in kSetRoles; a role past the end of sizes gets the
    // default.
    commands.push_back(addSetCommand(kNftTable, kSetRoles[i], generation,
                                     i < sizes.size() ? sizes[i] : kDefaultSetSize));
  }
  for (const bool up : {true, false}) {
    for (const CountingRule& rule : generationRules(up, generation)) {
      commands.push_back(addRuleCommand(kNftTable, chainName(up, generation), rule));
    }
  }
  return commands;
}

// The joined line is a single argument, which nft applies as one transaction: if one command
// fails, none takes effect. With checkOnly, -c has nft test the same line without changing the
// ruleset.
std::vector<std::string> nftBatchCommand(const std::vector<std::string>& commands, bool checkOnly) {
  std::string line;
  for (const std::string& command : commands) {
    line += (line.empty() ? "" : "; ") + command;
  }
  if (checkOnly) {
    return {"nft", "-c", line};
  }
  return {"nft", line};
}

// The -t leaves out the elements of sets, so the listing stays small however many addresses are
// being counted. It covers all tables of the family, not just the program's own.
std::vector<std::string> nftRulesOverviewCommand() {
  return {"nft", "-j", "-t", "list", "ruleset", kNftFamily};
}
