#include "router/router_commands.h"

namespace {

std::vector<std::string> ruleCommand(const char* action, const std::string& chainName,
                                     const std::string& address, RuleDirection direction) {
  return {"iptables", action, chainName, direction == RuleDirection::kIncoming ? "-d" : "-s",
          address};
}

}  // namespace

std::vector<std::string> chainListingCommand(const std::string& chainName) {
  return {"iptables", "-L", chainName, "-vnx"};
}

std::vector<std::string> createChainCommand(const std::string& chainName) {
  return {"iptables", "-N", chainName};
}

std::vector<std::string> checkJumpCommand(const std::string& chainName) {
  return {"iptables", "-C", "FORWARD", "-j", chainName};
}

std::vector<std::string> insertJumpCommand(const std::string& chainName) {
  return {"iptables", "-I", "FORWARD", "1", "-j", chainName};
}

std::vector<std::string> checkRuleCommand(const std::string& chainName, const std::string& address,
                                          RuleDirection direction) {
  return ruleCommand("-C", chainName, address, direction);
}

std::vector<std::string> appendRuleCommand(const std::string& chainName, const std::string& address,
                                           RuleDirection direction) {
  return ruleCommand("-A", chainName, address, direction);
}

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
