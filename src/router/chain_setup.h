#pragma once

#include <string>
#include <vector>

#include "router/router_commands.h"
#include "router/setup_command.h"

// The accounting chain's parts in iptables or ip6tables, each added only when missing, so that a
// set-up run again (after a restart, after `iptables -F` of the chain, after the jump was
// deleted) leaves exactly one jump from FORWARD and one rule per host and direction. Every
// command's exit status is checked: a failure prints one line on standard error naming the
// command and quoting what it printed, and the step returns false. Once a command cannot be
// started, every later step returns false without running one (SetupCommands).
class ChainSetup {
 public:
  ChainSetup(std::string chainName, IpFamily family)
      : chain_(std::move(chainName)), family_(family) {}

  // Creates the chain when the program cannot list it.
  bool ensureChain();
  // Inserts the jump at position 1 of FORWARD unless `-C` finds one.
  bool ensureJump();
  // Whether the host's rule in that direction is there (never when the chain was just made).
  // A look that fails for any other reason than "no such rule" is reported as kUnknown: adding
  // on a guess could make a second copy.
  enum class Presence { kPresent, kMissing, kUnknown };
  Presence lookForRule(const std::string& address, RuleDirection direction);
  bool appendRule(const std::string& address, RuleDirection direction);
  // A command could not be started: nothing more is run.
  bool stopped() const { return commands_.stopped(); }

 private:
  SetupCommands commands_;
  std::string chain_;
  IpFamily family_;
  bool created_ = false;
};

// The chain of one family with its jump, and a rule pair for each address (all of that family),
// adding only what is missing; "Adding new bandwidth capture rule for host [%s]\n" for each host
// that lacked a rule. A host whose rules cannot be added leaves the others still set up, unless
// the program could not be started at all. False when any command failed or did not start.
bool setUpChainHosts(const std::string& chainName, IpFamily family,
                     const std::vector<std::string>& addresses);
