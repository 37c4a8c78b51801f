#pragma once

#include <string>

#include "router/router_commands.h"

// The accounting chain's parts, each added only when missing, so that a set-up run again (after
// a restart, after `iptables -F` of the chain, after the jump was deleted) leaves exactly one jump
// from FORWARD and one rule per host and direction. Every iptables command's exit status is
// checked: a failure prints one line on standard error naming the command and quoting what it
// printed, and the step returns false.
class ChainSetup {
 public:
  explicit ChainSetup(std::string chainName) : chain_(std::move(chainName)) {}

  // Creates the chain when iptables cannot list it.
  bool ensureChain();
  // Inserts the jump at position 1 of FORWARD unless `iptables -C` finds one.
  bool ensureJump();
  // Whether the host's rule in that direction is there (never when the chain was just made).
  // A look that fails for any other reason than "no such rule" is reported as kUnknown: adding
  // on a guess could make a second copy.
  enum class Presence { kPresent, kMissing, kUnknown };
  Presence lookForRule(const std::string& address, RuleDirection direction);
  bool appendRule(const std::string& address, RuleDirection direction);

 private:
  std::string chain_;
  bool created_ = false;
};

// Runs one iptables command (argument vector, its standard error joined to its output). A
// command that cannot be started ends the run with kSetupFailedStatus.
struct CommandResult {
  int waitStatus = -1;
  std::string output;
};
CommandResult runSetupCommand(const std::vector<std::string>& argv);
