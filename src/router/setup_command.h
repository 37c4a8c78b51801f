#pragma once

#include <string>
#include <vector>

#include "platform/command_runner.h"

// The firewall commands of the set-up (command type 6): one argument vector at a time, its
// standard error joined to its output, every exit status checked.

struct CommandResult {
  int waitStatus = -1;
  std::string output;  // at most kLongestListing bytes (router_commands.h)
  bool whole = true;   // false: the command printed more, and output holds only its start
  std::string errors;  // with ErrorOutput::kCapture: what it printed on standard error
};

// Runs one command to its end, its standard error joined to its output or kept apart (a listing
// to parse). A command that cannot be started (not found, not executable) ends the run with
// kSetupFailedStatus after one line naming it.
CommandResult runSetupCommand(const std::vector<std::string>& argv,
                              ErrorOutput error = ErrorOutput::kJoin);

// One line on standard error naming the command, how it ended and what it printed (on standard
// error, when that was kept apart).
void reportSetupFailure(const std::vector<std::string>& argv, const CommandResult& result);

// One line on standard error naming the command, which printed more than kLongestListing bytes.
void reportOverlongOutput(const std::vector<std::string>& argv);

// Runs the command; false, after reportSetupFailure, unless it ended with status 0 (what it
// printed is only quoted in that line, so output past the limit changes nothing).
bool runCheckedSetupCommand(const std::vector<std::string>& argv);
