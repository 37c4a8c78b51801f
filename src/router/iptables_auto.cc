/*
 * Counts traffic per LAN device with rules in one iptables chain per address family. Set-up makes
 * the chain, sends the WAN traffic of FORWARD through it and appends catch-all rules for each LAN
 * prefix. A reading lists the chain and parses the rules back out of the text; planAddressRules
 * then decides which addresses lose or gain a pair of rules, and the remove and add functions
 * carry that out. The rule comments are the link between the two halves: the parser knows the
 * program's own rules by them, so the text written and the text recognised must stay the same.
 */
#include "router/iptables_auto.h"

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "accounting/host_address.h"
#include "platform/command_runner.h"
#include "platform/console.h"
#include "platform/text.h"
#include "router/chain_setup.h"
#include "router/firewall.h"
#include "router/interfaces.h"
#include "router/setup_command.h"

namespace {

using nlohmann::json;

// addressComment writes this text and ruleOf looks for it. Rules already in a chain carry it, so
// after a change they would be passed over when the chain is read.
constexpr std::string_view kAddressCommentStart = "vellumtap auto from ";

bool isAny(std::string_view text) {
  return text == "0.0.0.0/0" || text == "::/0";
}

// "/32" and "/128" are how some versions list a whole address.
std::string_view withoutWholeLength(std::string_view text) {
  for (const std::string_view whole : {std::string_view("/32"), std::string_view("/128")}) {
    if (text.size() > whole.size() && text.substr(text.size() - whole.size()) == whole) {
      return text.substr(0, text.size() - whole.size());
    }
  }
  return text;
}

bool looksLikeAddressColumn(std::string_view token) {
  const std::string_view address = token.substr(0, token.find('/'));
  return isIpv4Address(address) || isIpv6Address(address);
}

std::vector<std::string_view> tokensOf(std::string_view line) {
  std::vector<std::string_view> tokens;
  std::size_t at = 0;
  // end is clamped to the line's length, so the last column is taken even with no blank after it.
  while ((at = line.find_first_not_of(" \t", at)) != line.npos) {
    const std::size_t end = std::min(line.find_first_of(" \t", at), line.size());
    tokens.push_back(line.substr(at, end - at));
    at = end;
  }
  return tokens;
}

std::optional<AutoRule> ruleOf(std::string_view line) {
  const std::size_t open = line.find("/* ");
  const std::size_t close = line.rfind(" */");
  if (open == line.npos || close == line.npos || close < open + 3) {
    return std::nullopt;
  }
  const std::string_view comment = line.substr(open + 3, close - open - 3);
  const bool other = comment == kOtherComment;
  if (!other && !comment.starts_with(kAddressCommentStart)) {
    return std::nullopt;
  }
  const std::vector<std::string_view> tokens = tokensOf(line.substr(0, open));
  // Packets and bytes must be plain digits. A shortened count such as "12K" drops the line rather
  // than being read as 12.
  if (tokens.size() < 4 || tokens[0].find_first_not_of("0123456789") != tokens[0].npos ||
      tokens[1].find_first_not_of("0123456789") != tokens[1].npos || tokens[2] != "RETURN") {
    return std::nullopt;
  }
  // The source and destination are the last two columns before the comment; the protocol and
  // option columns differ between versions and families.
  const std::string_view source = tokens[tokens.size() - 2];
  const std::string_view destination = tokens.back();
  // Exactly one side must be any address, since that is what tells the direction. With both or
  // neither, there is no single target to count for.
  if (!looksLikeAddressColumn(source) || !looksLikeAddressColumn(destination) ||
      isAny(source) == isAny(destination)) {
    return std::nullopt;
  }
  AutoRule rule;
  rule.other = other;
  rule.direction = isAny(destination) ? RuleDirection::kOutgoing : RuleDirection::kIncoming;
  const std::string_view target = isAny(destination) ? source : destination;
  // The count is read as unsigned and capped at INT64_MAX before the cast, so that a huge counter
  // does not turn negative.
  rule.bytes = static_cast<Bytes>(std::min<unsigned long long>(
      std::stoull(std::string(tokens[1])), static_cast<unsigned long long>(INT64_MAX)));
  rule.comment = std::string(comment);
  if (other) {
    const std::optional<LanPrefix> prefix = parseLanPrefix(target);
    if (!prefix) {
      return std::nullopt;
    }
    rule.target = prefix->text();
  } else {
    // The stored form lets planAddressRules and removeAddressRules compare targets with addresses
    // as plain strings.
    const std::string address = canonicalHost(withoutWholeLength(target));
    if (!isCanonicalAddress(address)) {
      return std::nullopt;
    }
    rule.target = address;
    const std::string_view day = comment.substr(kAddressCommentStart.size());
    // A day that is not exactly eight digits becomes 0, and the rule with its bytes is still kept.
    rule.day =
        day.size() == 8 && day.find_first_not_of("0123456789") == day.npos ? leadingDigits(day) : 0;
  }
  return rule;
}

// Builds the arguments that checking, adding and deleting a rule share. iptables finds a rule for
// "-C" and "-D" by its whole specification, so these commands must name the same matches, comment
// and target as the one that made the rule. Incoming traffic is matched by destination, outgoing
// by source.
std::vector<std::string> ruleArguments(IpFamily family, std::vector<std::string> head,
                                       const std::string& target, RuleDirection direction,
                                       const std::string& comment) {
  head.insert(head.begin(), iptablesProgram(family));
  const std::vector<std::string> tail = {direction == RuleDirection::kIncoming ? "-d" : "-s",
                                         target,
                                         "-m",
                                         "comment",
                                         "--comment",
                                         comment,
                                         "-j",
                                         "RETURN"};
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

}  // namespace

// Collects the prefixes that the named interfaces hold. Links and addresses that lack a needed
// field are skipped; only text that is no JSON array is an error. An empty result is left to the
// caller to judge.
std::optional<std::vector<LanPrefix>> prefixesOfInterfaces(std::string_view ipAddrJson,
                                                           const std::vector<std::string>& names,
                                                           std::string* error) {
  const json links = json::parse(ipAddrJson, nullptr, false);
  if (links.is_discarded() || !links.is_array()) {
    *error = "no JSON listing of ip -j addr show";
    return std::nullopt;
  }
  std::vector<LanPrefix> found;
  for (const json& link : links) {
    // Each contains test must come before its operator[], which on a const json must not be given
    // a missing key.
    if (!link.is_object() || !link.contains("ifname") || !link["ifname"].is_string() ||
        std::find(names.begin(), names.end(), link["ifname"].get<std::string>()) == names.end() ||
        !link.contains("addr_info") || !link["addr_info"].is_array()) {
      continue;
    }
    for (const json& address : link["addr_info"]) {
      if (!address.is_object() || !address.contains("local") || !address["local"].is_string() ||
          !address.contains("prefixlen") || !address["prefixlen"].is_number_integer()) {
        continue;
      }
      const std::string scope = address.value("scope", "");
      // An address listed without a scope passes, because value() then gives an empty string.
      if (scope == "link" || scope == "host") {
        continue;
      }
      const std::optional<LanPrefix> prefix =
          prefixOfAddress(address["local"].get<std::string>(), address["prefixlen"].get<int>());
      if (prefix && std::find(found.begin(), found.end(), *prefix) == found.end()) {
        found.push_back(*prefix);
      }
    }
  }
  // The partition is stable, so IPv4 comes first and each family keeps the order in which ip
  // listed it.
  std::stable_partition(found.begin(), found.end(),
                        [](const LanPrefix& p) { return p.family == IpFamily::kIpv4; });
  return found;
}

std::optional<std::vector<AutoRule>> parseAutoChain(std::string_view listing) {
  // The column header tells an empty chain from output that is no listing: the first gives an
  // empty vector, the second nullopt.
  if (listing.find("destination") == listing.npos) {
    return std::nullopt;
  }
  std::vector<AutoRule> rules;
  std::size_t at = 0;
  while (at < listing.size()) {
    const std::size_t end = std::min(listing.find('\n', at), listing.size());
    if (std::optional<AutoRule> rule = ruleOf(listing.substr(at, end - at))) {
      rules.push_back(std::move(*rule));
    }
    // For a last line without a newline end is the listing's size, so this steps past it and ends
    // the loop.
    at = end + 1;
  }
  return rules;
}

std::string addressComment(DateValue day) {
  return std::string(kAddressCommentStart) + std::to_string(day);
}

std::vector<std::string> catchAllCommand(const char* action, const LanPrefix& prefix,
                                         RuleDirection direction) {
  return ruleArguments(prefix.family, {action, kAutoChain}, prefix.text(), direction,
                       kOtherComment);
}

std::vector<std::string> insertAddressRuleCommand(IpFamily family, const std::string& address,
                                                  RuleDirection direction, DateValue day) {
  // Address rules go in at the top, ahead of the catch-all rules that are appended. The first
  // match returns from the chain, so behind a catch-all for its prefix an address rule would never
  // count a packet.
  return ruleArguments(family, {"-I", kAutoChain, "1"}, address, direction, addressComment(day));
}

// Uses the comment as it was listed and does not rebuild it from rule.day, which is 0 where the
// day could not be read and would then match no rule.
std::vector<std::string> deleteRuleCommand(IpFamily family, const AutoRule& rule) {
  return ruleArguments(family, {"-D", kAutoChain}, rule.target, rule.direction, rule.comment);
}

std::vector<std::string> wanJumpCommand(IpFamily family, const char* action, const std::string& wan,
                                        RuleDirection direction) {
  std::vector<std::string> argv = {iptablesProgram(family), action, "FORWARD"};
  // Only an insert takes a position; "-C" and "-D" give the rule alone.
  if (std::string_view(action) == "-I") {
    argv.push_back("1");
  }
  const std::vector<std::string> tail = {direction == RuleDirection::kOutgoing ? "-o" : "-i", wan,
                                         "-j", kAutoChain};
  argv.insert(argv.end(), tail.begin(), tail.end());
  return argv;
}

std::vector<std::string> everyPacketJumpCommand(IpFamily family, const char* action) {
  return {iptablesProgram(family), action, "FORWARD", "-j", kAutoChain};
}

// Goes through calendar days because date values do not subtract across a month's end: from the
// last day of a month to the first of the next is 1. The result is negative when to lies before
// from.
int daysBetween(DateValue from, DateValue to) {
  const std::chrono::sys_days a(fromDateValue(from));
  const std::chrono::sys_days b(fromDateValue(to));
  return static_cast<int>((b - a).count());
}

// Decides the changes without running any command. Suppose A and B have rules, B has aged and most
// is 2. B goes into remove and kept falls to 1; if B, C and D are then offered, B is skipped
// because it is still in ruled, C is added and makes kept 2, and D only raises refused to 1.
RulePlan planAddressRules(IpFamily family, const std::vector<AutoRule>& listed,
                          const std::vector<RuleAge>& ages, const std::vector<std::string>& offered,
                          const std::vector<LanPrefix>& prefixes, std::size_t most) {
  RulePlan plan;
  // A chain holds thousands of rules and the neighbour table hundreds of entries: each is looked
  // up, not searched for.
  std::unordered_set<std::string> ruled;
  for (const AutoRule& rule : listed) {
    if (!rule.other) {
      ruled.insert(rule.target);
    }
  }
  std::unordered_set<std::string> removed;
  for (const RuleAge& age : ages) {
    // An address ages only if it counted nothing now, its rules are old enough and it has not been
    // seen for as long. An empty unseenDays does not hold the removal back.
    const bool aged = !age.countedNow && age.ruleDays >= kUnseenDays &&
                      (!age.unseenDays || *age.unseenDays >= kUnseenDays);
    // Only ruled addresses are removed, and each once even if ages repeats it. That keeps the
    // subtraction for kept below exact, and it cannot fall below zero.
    if (aged && ruled.count(age.address) != 0 && removed.insert(age.address).second) {
      plan.remove.push_back(age.address);
    }
  }
  // An address whose rules go now is not offered a pair again in the same reading: the next
  // reading adds it if it is still there, its counters then starting at nothing.
  std::size_t kept = ruled.size() - plan.remove.size();
  std::unordered_set<std::string> added;
  for (const std::string& address : offered) {
    // The other family's addresses belong to the other chain, whose plan they are.
    const bool inside = std::any_of(prefixes.begin(), prefixes.end(), [&](const LanPrefix& p) {
      return p.family == family && prefixHolds(p, address);
    });
    if (!inside || !isCanonicalAddress(address) || ruled.count(address) != 0 ||
        added.count(address) != 0) {
      continue;
    }
    // The limit is on addresses, not rules, of which each address brings two. If the chain already
    // holds more than most, nothing is added, but nothing is removed for that reason either.
    if (kept >= most) {
      ++plan.refused;
      continue;
    }
    added.insert(address);
    plan.add.push_back(address);
    ++kept;
  }
  return plan;
}

// The commands.

namespace {

enum class Presence { kPresent, kMissing, kFailed };

// "-C" ends with 1 for a missing rule; anything else is a failure, said here.
Presence lookFor(SetupCommands& commands, const std::vector<std::string>& check) {
  const CommandResult looked = commands.run(check);
  if (!looked.started) {
    return Presence::kFailed;
  }
  if (exitedCleanly(looked.waitStatus)) {
    return Presence::kPresent;
  }
  // A process ended by a signal has no exit status, so WIFEXITED is asked first; such an end
  // counts as a failure, not as a missing rule.
  if (WIFEXITED(looked.waitStatus) && WEXITSTATUS(looked.waitStatus) == 1) {
    return Presence::kMissing;
  }
  reportSetupFailure(check, looked);
  return Presence::kFailed;
}

// The WAN jumps first, then the old jump of every packet goes: in between a packet may pass the
// chain twice for a moment, but no packet is left uncounted, and the address rules and the
// catch-all keep their counters, since they are not touched.
bool ensureWanJumps(SetupCommands& commands, IpFamily family, const std::vector<std::string>& wan) {
  bool ok = true;
  // wan must name at least one interface. With none, this loop leaves ok true and the jump of
  // every packet is then removed with nothing in its place.
  for (const std::string& name : wan) {
    for (const RuleDirection direction : {RuleDirection::kOutgoing, RuleDirection::kIncoming}) {
      switch (lookFor(commands, wanJumpCommand(family, "-C", name, direction))) {
        case Presence::kMissing:
          // The command stands left of && so that it runs even after an earlier failure; the other
          // way round, one failed jump would keep the rest from being tried.
          ok = commands.runChecked(wanJumpCommand(family, "-I", name, direction)) && ok;
          break;
        case Presence::kFailed:
          ok = false;
          break;
        default:
          break;
      }
    }
  }
  // With a WAN jump missing, the old jump stays, since removing it could leave that traffic
  // uncounted.
  if (!ok) {
    return false;
  }
  bool said = false;
  // One "-D" takes out one matching rule, and the same jump may be there several times, so check
  // and delete repeat until the check finds none.
  for (;;) {
    switch (lookFor(commands, everyPacketJumpCommand(family, "-C"))) {
      case Presence::kMissing:
        return true;
      case Presence::kFailed:
        return false;
      default:
        break;
    }
    if (!said) {
      std::string names;
      for (const std::string& name : wan) {
        names += (names.empty() ? "" : ", ") + name;
      }
      std::printf("Counting only the traffic through the WAN interfaces [%s]\n", names.c_str());
      said = true;
    }
    if (!commands.runChecked(everyPacketJumpCommand(family, "-D"))) {
      return false;
    }
  }
}

}  // namespace

// Can be run again on a router already set up: what is there is found with "-C" and left with its
// counters, and only what is missing is added. A failure in one family mostly does not stop the
// other, but the result is then false. Only a check that cannot be started ends the whole set-up
// at once.
bool setUpIptablesAutoCounting(const std::vector<LanPrefix>& prefixes,
                               const std::vector<std::string>& wan) {
  bool ok = true;
  for (const IpFamily family : {IpFamily::kIpv4, IpFamily::kIpv6}) {
    std::vector<LanPrefix> own;
    std::copy_if(prefixes.begin(), prefixes.end(), std::back_inserter(own),
                 [&](const LanPrefix& p) { return p.family == family; });
    // The IPv4 chain is made even without an IPv4 prefix: its presence is what tells a reading
    // that the counting is set up. ip6tables is needed only for an IPv6 prefix.
    if (own.empty() && family == IpFamily::kIpv6) {
      continue;
    }
    ChainSetup chain(kAutoChain, family);
    SetupCommands commands;
    // The chain must exist before the jumps, because iptables refuses a jump to an unknown chain.
    if (!chain.ensureChain() || !ensureWanJumps(commands, family, wan)) {
      ok = false;
      continue;
    }
    for (const LanPrefix& prefix : own) {
      bool added = false;
      for (const RuleDirection direction : {RuleDirection::kOutgoing, RuleDirection::kIncoming}) {
        const std::vector<std::string> check = catchAllCommand("-C", prefix, direction);
        const CommandResult looked = commands.run(check);
        if (!looked.started) {
          return false;
        }
        if (exitedCleanly(looked.waitStatus)) {
          continue;
        }
        if (!WIFEXITED(looked.waitStatus) || WEXITSTATUS(looked.waitStatus) != 1) {
          reportSetupFailure(check, looked);
          ok = false;
          continue;
        }
        if (!added) {
          std::printf("Adding catch-all rules for LAN prefix [%s]\n", prefix.text().c_str());
          added = true;
        }
        // Appended, so that on a later run a new prefix's catch-all rules land behind the address
        // rules already at the top.
        ok = commands.runChecked(catchAllCommand("-A", prefix, direction)) && ok;
      }
    }
  }
  return ok;
}

// Finds the prefixes to count from the interfaces given, or from those that readInterfaces
// chooses. Names from the flag are checked before any command runs; chosen ones have already
// passed the same check.
std::optional<std::vector<LanPrefix>> readLanPrefixes(const std::vector<std::string>& interfaces) {
  for (const std::string& name : interfaces) {
    if (!isInterfaceName(name)) {
      std::fflush(messageStream());
      std::fprintf(stderr,
                   "vellumtap: flags=lan-interfaces= needs interface names of 1 to 15 letters, "
                   "digits, '_', '.', '@' or '-', not [%s]\n",
                   name.c_str());
      return std::nullopt;
    }
  }
  std::vector<std::string> names = interfaces;
  if (names.empty()) {
    const std::optional<CountingInterfaces> chosen = readInterfaces();
    if (!chosen) {
      return std::nullopt;
    }
    names = chosen->lan;
  }
  // The listing is fetched here even after readInterfaces has read one, since that hands back only
  // names.
  const std::vector<std::string> argv = {"ip", "-j", "addr", "show"};
  SetupCommands commands;
  const CommandResult result = commands.run(argv, ErrorOutput::kCapture);
  if (!result.started) {
    return std::nullopt;
  }
  // A listing cut at the size limit is a failure too, even if ip ended well.
  if (!exitedCleanly(result.waitStatus) || !result.whole) {
    reportSetupFailure(argv, result);
    return std::nullopt;
  }
  std::string error;
  std::optional<std::vector<LanPrefix>> prefixes =
      prefixesOfInterfaces(result.output, names, &error);
  if (!prefixes || prefixes->empty()) {
    std::fflush(messageStream());
    std::fprintf(stderr,
                 "vellumtap: the LAN interfaces [%s] hold no address whose prefix could be "
                 "counted%s%s; name the prefixes with flags=lan-prefixes=\n",
                 joinCommand(names).c_str(), prefixes ? "" : ": ", prefixes ? "" : error.c_str());
    return std::nullopt;
  }
  return prefixes;
}

// Asks iptables to print the chain and looks only at how it ended, which is a failure when there
// is no such chain. The IPv4 chain alone is enough to ask for, because set-up makes it even when
// every prefix is IPv6.
bool iptablesAutoCountingSetUp() {
  if (!isOnChildPath(iptablesProgram(IpFamily::kIpv4))) {
    return false;
  }
  std::unique_ptr<CommandPipe> pipe = CommandPipe::program(
      {iptablesProgram(IpFamily::kIpv4), "-S", kAutoChain}, ErrorOutput::kCapture);
  if (!pipe) {
    return false;
  }
  pipe->discardOutput();
  return exitedCleanly(pipe->close());
}

// Lists and parses one family's chain. An empty vector means that there are no rules to count,
// nullopt that the reading failed, and a caller must keep the two apart: IPv6 without its program
// or its chain is the first case, while the same lack for IPv4 is the second.
std::optional<std::vector<AutoRule>> readAutoChain(IpFamily family) {
  if (family == IpFamily::kIpv6 && !isOnChildPath(iptablesProgram(family))) {
    return std::vector<AutoRule>{};
  }
  const std::vector<std::string> argv = chainListingCommand(kAutoChain, family);
  sayLine("Executing get stats command [%s]\n", joinCommand(argv).c_str());
  std::unique_ptr<CommandPipe> pipe = CommandPipe::program(argv, ErrorOutput::kCapture);
  if (!pipe) {
    sayFailure("Can't open pipe for get stats command [%s]\n", joinCommand(argv).c_str());
    return std::nullopt;
  }
  std::string output;
  const bool whole = pipe->readOutput(output, kLongestListing);
  const int status = pipe->close();
  if (family == IpFamily::kIpv6 && WIFEXITED(status) && WEXITSTATUS(status) == 1) {
    return std::vector<AutoRule>{};  // no IPv6 prefix was set up
  }
  std::optional<std::vector<AutoRule>> rules;
  // Only a complete listing from a clean exit is parsed; part of one would pass for a chain with
  // fewer rules.
  if (whole && exitedCleanly(status)) {
    rules = parseAutoChain(output);
  }
  if (!rules) {
    const std::string what = !whole                   ? "printed too much"
                             : !exitedCleanly(status) ? "failed with " + describeWaitStatus(status)
                                                      : "printed no column header line";
    std::fflush(messageStream());
    std::fprintf(stderr, "vellumtap: the get stats command [%s] %s; its standard error: \"%s\"\n",
                 joinCommand(argv).c_str(), what.c_str(), asOneLine(pipe->errorText()).c_str());
  }
  return rules;
}

// Deletes the listed rules of each address, both directions and any repeats, and returns the
// addresses for which at least one deletion failed. Catch-all rules are left alone.
std::vector<std::string> removeAddressRules(IpFamily family,
                                            const std::vector<std::string>& addresses,
                                            const std::vector<AutoRule>& listed) {
  SetupCommands commands;
  std::vector<std::string> failed;
  for (const std::string& address : addresses) {
    for (const AutoRule& rule : listed) {
      // The order of the tests matters: the command runs only for a matching rule, and it runs
      // before the search in failed, so that one failure does not spare the address's other rules.
      if (!rule.other && rule.target == address &&
          !commands.runChecked(deleteRuleCommand(family, rule)) &&
          std::find(failed.begin(), failed.end(), address) == failed.end()) {
        failed.push_back(address);
      }
    }
  }
  return failed;
}

bool addAddressRules(IpFamily family, const std::vector<std::string>& addresses, DateValue today) {
  SetupCommands commands;
  bool ok = true;
  for (const std::string& address : addresses) {
    std::printf("Adding new bandwidth capture rule for host [%s]\n", address.c_str());
    // Each insert goes to position 1 and pushes the earlier ones down: adding A and then B leaves
    // B outgoing, B incoming, A outgoing, A incoming.
    for (const RuleDirection direction : {RuleDirection::kIncoming, RuleDirection::kOutgoing}) {
      ok = commands.runChecked(insertAddressRuleCommand(family, address, direction, today)) && ok;
    }
  }
  return ok;
}
