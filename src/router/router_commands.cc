/*
 * Builds the iptables and ip6tables commands as argument vectors, program first, without running
 * them; a rule's check and append share ruleCommand, so the check looks for exactly what the
 * append adds.
 */
#include "router/router_commands.h"

namespace {

std::vector<std::string> ruleCommand(const char* action, const std::string& chainName,
                                     const std::string& address, RuleDirection direction,
                                     IpFamily family) {
  return {iptablesProgram(family), action, chainName,
          direction == RuleDirection::kIncoming ? "-d" : "-s", address};
}

}  // namespace

const char* iptablesProgram(IpFamily family) {
  return family == IpFamily::kIpv6 ? "ip6tables" : "iptables";
}

std::vector<std::string> chainListingCommand(const std::string& chainName, IpFamily family) {
  // -n prints addresses without name lookups; -x prints full counts, not rounded ones such as 12K.
  return {iptablesProgram(family), "-L", chainName, "-vnx"};
}

std::vector<std::string> createChainCommand(const std::string& chainName, IpFamily family) {
  return {iptablesProgram(family), "-N", chainName};
}

std::vector<std::string> checkJumpCommand(const std::string& chainName, IpFamily family) {
  return {iptablesProgram(family), "-C", "FORWARD", "-j", chainName};
}

std::vector<std::string> insertJumpCommand(const std::string& chainName, IpFamily family) {
  // Position 1 precedes FORWARD's other rules, which could accept or drop a packet uncounted.
  return {iptablesProgram(family), "-I", "FORWARD", "1", "-j", chainName};
}

std::vector<std::string> checkRuleCommand(const std::string& chainName, const std::string& address,
                                          RuleDirection direction, IpFamily family) {
  return ruleCommand("-C", chainName, address, direction, family);
}

std::vector<std::string> appendRuleCommand(const std::string& chainName, const std::string& address,
                                           RuleDirection direction, IpFamily family) {
  return ruleCommand("-A", chainName, address, direction, family);
}

// No quoting is added: the line is for display, not for running.
std::string joinCommand(const std::vector<std::string>& argv) {
  std::string line;
  for (const std::string& argument : argv) {
    if (!line.empty()) {
      line += ' ';
    }
    line += argument;
  }
  return line;
}
