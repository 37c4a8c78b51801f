/*
 * Runs the set-up's commands one at a time and reports those that fail. A command that cannot
 * start sets stopped_, and run then starts nothing more on this object. One that starts but ends
 * badly leaves stopped_ clear, so later commands still run.
 */
#include "router/setup_command.h"

#include <cstdio>
#include <memory>

#include "platform/console.h"
#include "router/router_commands.h"

CommandResult SetupCommands::run(const std::vector<std::string>& argv, ErrorOutput error) {
  CommandResult result;
  if (stopped_) {
    // started is still false here, so runChecked returns false without printing anything.
    return result;
  }
  std::unique_ptr<CommandPipe> pipe = CommandPipe::program(argv, error);
  if (!pipe) {
    sayLine("Can't open pipe for get static hosts command [%s]\n", joinCommand(argv).c_str());
    stopped_ = true;
    return result;
  }
  result.started = true;
  // The rest of a longer output is still read, so the command ends as it would have and its
  // status says how it went.
  result.whole = pipe->readOutput(result.output, kLongestListing);
  pipe->discardOutput();
  result.waitStatus = pipe->close();
  result.errors = pipe->errorText();
  return result;
}

bool SetupCommands::runChecked(const std::vector<std::string>& argv) {
  const CommandResult result = run(argv);
  if (!result.started) {
    return false;
  }
  if (exitedCleanly(result.waitStatus)) {
    return true;
  }
  reportSetupFailure(argv, result);
  return false;
}

void reportSetupFailure(const std::vector<std::string>& argv, const CommandResult& result) {
  // Flushing first keeps earlier messages ahead of this line when both streams share a terminal.
  std::fflush(messageStream());
  // When errors is empty, output is quoted instead: with the streams joined, the error text is
  // there.
  std::fprintf(stderr, "vellumtap: set-up command [%s] failed with %s: \"%s\"\n",
               joinCommand(argv).c_str(), describeWaitStatus(result.waitStatus).c_str(),
               asOneLine(result.errors.empty() ? result.output : result.errors).c_str());
}

void reportOverlongOutput(const std::vector<std::string>& argv) {
  std::fflush(messageStream());
  std::fprintf(stderr, "vellumtap: set-up command [%s] printed more than %zu bytes\n",
               joinCommand(argv).c_str(), kLongestListing);
}
