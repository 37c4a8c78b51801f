#include "router/chain_setup.h"

#include <cstdio>
#include <memory>

#include "platform/command_runner.h"
#include "platform/console.h"
#include "platform/exit.h"
#include "router/static_dhcp.h"

namespace {

// What iptables says is short; anything past this is no help on one line.
constexpr std::size_t kLongestQuote = 400;

std::string oneLine(const std::string& text) {
  std::string line;
  for (const char c : text.substr(0, kLongestQuote)) {
    line += c == '\n' ? ' ' : (static_cast<unsigned char>(c) < ' ' ? '?' : c);
  }
  while (!line.empty() && line.back() == ' ') {
    line.pop_back();
  }
  return line;
}

bool checked(const std::vector<std::string>& argv) {
  const CommandResult result = runSetupCommand(argv);
  if (exitedCleanly(result.waitStatus)) {
    return true;
  }
  std::fflush(messageStream());
  std::fprintf(stderr, "vellumtap: set-up command [%s] failed with %s: \"%s\"\n",
               joinCommand(argv).c_str(), describeWaitStatus(result.waitStatus).c_str(),
               oneLine(result.output).c_str());
  return false;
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
  if (exitedCleanly(runSetupCommand(chainListingCommand(chain_)).waitStatus)) {
    return true;
  }
  created_ = checked(createChainCommand(chain_));
  return created_;
}

bool ChainSetup::ensureJump() {
  // -C ends with status 1 when there is no such rule, and fails the same way when it cannot
  // look; the insert then says which it was.
  if (exitedCleanly(runSetupCommand(checkJumpCommand(chain_)).waitStatus)) {
    return true;
  }
  return checked(insertJumpCommand(chain_));
}

bool ChainSetup::hasRule(const std::string& address, RuleDirection direction) {
  return !created_ &&
         exitedCleanly(runSetupCommand(checkRuleCommand(chain_, address, direction)).waitStatus);
}

bool ChainSetup::appendRule(const std::string& address, RuleDirection direction) {
  return checked(appendRuleCommand(chain_, address, direction));
}
