#include "router/chain_setup.h"

#include <sys/wait.h>

#include <cstdio>

#include "router/setup_command.h"

namespace {

// iptables ends a look (-L of a chain, -C of a rule) with status 1 when there is no such thing,
// with 0 when there is, and with another status when it could not look (not root, the xtables
// lock held, an address it cannot read).
ChainSetup::Presence lookFor(SetupCommands& commands, const std::vector<std::string>& argv) {
  const CommandResult result = commands.run(argv);
  if (!result.started) {
    return ChainSetup::Presence::kUnknown;
  }
  if (exitedCleanly(result.waitStatus)) {
    return ChainSetup::Presence::kPresent;
  }
  if (WIFEXITED(result.waitStatus) && WEXITSTATUS(result.waitStatus) == 1) {
    return ChainSetup::Presence::kMissing;
  }
  reportSetupFailure(argv, result);
  return ChainSetup::Presence::kUnknown;
}

// Adds what the host lacks; false when a command failed.
bool setUpHost(ChainSetup& chain, const std::string& address) {
  using Presence = ChainSetup::Presence;
  const Presence in = chain.lookForRule(address, RuleDirection::kIncoming);
  const Presence out = chain.lookForRule(address, RuleDirection::kOutgoing);
  if (in == Presence::kUnknown || out == Presence::kUnknown) {
    return false;
  }
  if (in == Presence::kPresent && out == Presence::kPresent) {
    return true;
  }
  std::printf("Adding new bandwidth capture rule for host [%s]\n", address.c_str());
  bool ok = in == Presence::kPresent || chain.appendRule(address, RuleDirection::kIncoming);
  ok = (out == Presence::kPresent || chain.appendRule(address, RuleDirection::kOutgoing)) && ok;
  return ok;
}

}  // namespace

bool ChainSetup::ensureChain() {
  switch (lookFor(commands_, chainListingCommand(chain_, family_))) {
    case Presence::kPresent:
      return true;
    case Presence::kMissing:
      created_ = commands_.runChecked(createChainCommand(chain_, family_));
      return created_;
    default:
      return false;
  }
}

bool ChainSetup::ensureJump() {
  switch (lookFor(commands_, checkJumpCommand(chain_, family_))) {
    case Presence::kPresent:
      return true;
    case Presence::kMissing:
      return commands_.runChecked(insertJumpCommand(chain_, family_));
    default:
      return false;
  }
}

ChainSetup::Presence ChainSetup::lookForRule(const std::string& address, RuleDirection direction) {
  return created_ ? Presence::kMissing
                  : lookFor(commands_, checkRuleCommand(chain_, address, direction, family_));
}

bool ChainSetup::appendRule(const std::string& address, RuleDirection direction) {
  return commands_.runChecked(appendRuleCommand(chain_, address, direction, family_));
}

bool setUpChainHosts(const std::string& chainName, IpFamily family,
                     const std::vector<std::string>& addresses) {
  ChainSetup chain(chainName, family);
  if (!chain.ensureChain() || !chain.ensureJump()) {
    return false;
  }
  bool ok = true;
  for (const std::string& address : addresses) {
    if (chain.stopped()) {
      return false;
    }
    // One host's refused rule must not leave the others uncounted: the pass goes on, and the
    // run still ends as failed.
    ok = setUpHost(chain, address) && ok;
  }
  return ok;
}
