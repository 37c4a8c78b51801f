#include "router/chain_setup.h"

#include <sys/wait.h>

#include <cstdio>
#include <memory>

#include "platform/command_runner.h"
#include "platform/console.h"
#include "platform/exit.h"
#include "router/static_dhcp.h"

namespace {

void reportFailure(const std::vector<std::string>& argv, const CommandResult& result) {
  std::fflush(messageStream());
  std::fprintf(stderr, "vellumtap: set-up command [%s] failed with %s: \"%s\"\n",
               joinCommand(argv).c_str(), describeWaitStatus(result.waitStatus).c_str(),
               asOneLine(result.output).c_str());
}

bool checked(const std::vector<std::string>& argv) {
  const CommandResult result = runSetupCommand(argv);
  if (exitedCleanly(result.waitStatus)) {
    return true;
  }
  reportFailure(argv, result);
  return false;
}

// iptables ends a look (-L of a chain, -C of a rule) with status 1 when there is no such thing,
// with 0 when there is, and with another status when it could not look (not root, the xtables
// lock held, an address it cannot read).
ChainSetup::Presence lookFor(const std::vector<std::string>& argv) {
  const CommandResult result = runSetupCommand(argv);
  if (exitedCleanly(result.waitStatus)) {
    return ChainSetup::Presence::kPresent;
  }
  if (WIFEXITED(result.waitStatus) && WEXITSTATUS(result.waitStatus) == 1) {
    return ChainSetup::Presence::kMissing;
  }
  reportFailure(argv, result);
  return ChainSetup::Presence::kUnknown;
}

}  // namespace

CommandResult runSetupCommand(const std::vector<std::string>& argv) {
  std::unique_ptr<CommandPipe> pipe = CommandPipe::program(argv, ErrorOutput::kJoin);
  if (!pipe) {
    // Status 1 would read as "one host found".
    sayLine("Can't open pipe for get static hosts command [%s]\n", joinCommand(argv).c_str());
    endProcess(kSetupFailedStatus);
  }
  CommandResult result;
  pipe->readOutput(result.output, 64 * 1024);
  pipe->discardOutput();
  result.waitStatus = pipe->close();
  return result;
}

bool ChainSetup::ensureChain() {
  switch (lookFor(chainListingCommand(chain_))) {
    case Presence::kPresent:
      return true;
    case Presence::kMissing:
      created_ = checked(createChainCommand(chain_));
      return created_;
    default:
      return false;
  }
}

bool ChainSetup::ensureJump() {
  switch (lookFor(checkJumpCommand(chain_))) {
    case Presence::kPresent:
      return true;
    case Presence::kMissing:
      return checked(insertJumpCommand(chain_));
    default:
      return false;
  }
}

ChainSetup::Presence ChainSetup::lookForRule(const std::string& address, RuleDirection direction) {
  return created_ ? Presence::kMissing : lookFor(checkRuleCommand(chain_, address, direction));
}

bool ChainSetup::appendRule(const std::string& address, RuleDirection direction) {
  return checked(appendRuleCommand(chain_, address, direction));
}
