#pragma once

#include <string>
#include <vector>

#include "platform/command_runner.h"

// The firewall commands of the set-up (command type 6): one argument vector at a time, its
// standard error joined to its output, every exit status checked.

struct CommandResult {
  bool started = false;  // false: the command could not be started (and a line said so)
  int waitStatus = -1;
  std::string output;  // at most kLongestListing bytes (router_commands.h)
  bool whole = true;   // false: the command printed more, and output holds only its start
  std::string errors;  // with ErrorOutput::kCapture: what it printed on standard error
};

// The commands of one pass of the set-up, all run by one firewall program. A command that cannot
// be started (not found, not executable) gets "Can't open pipe for get static hosts command
// [%s]\n" and stops the pass: no later command of it runs, since that program would fail alike
// for every host.
class SetupCommands {
 public:
  // Runs one command to its end, its standard error joined to its output or kept apart (a
  // listing to parse); started is false when it could not be started or the pass has stopped.
  CommandResult run(const std::vector<std::string>& argv, ErrorOutput error = ErrorOutput::kJoin);
  // Runs the command; false, after reportSetupFailure, unless it ended with status 0 (what it
  // printed is only quoted in that line, so output past the limit changes nothing); false
  // without a line when it did not start.
  bool runChecked(const std::vector<std::string>& argv);
  bool stopped() const { return stopped_; }

 private:
  bool stopped_ = false;
};

// One line on standard error naming the command, how it ended and what it printed (on standard
// error, when that was kept apart).
void reportSetupFailure(const std::vector<std::string>& argv, const CommandResult& result);

// One line on standard error naming the command, which printed more than kLongestListing bytes.
void reportOverlongOutput(const std::vector<std::string>& argv);
