#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/child_status.h"

class ChildEnvironment;

// Where a child's standard error goes: left to this program's own, joined to the standard output
// that is read, or kept aside for errorText() (a child that fails is then quoted in one line).
enum class ErrorOutput { kInherit, kJoin, kCapture };

// A child process whose standard output is read through a pipe. Destroying it closes the pipe
// and waits for the child, so no descriptor or zombie outlives it. Every child starts with the
// environment of ChildEnvironment (PATH ending in /usr/sbin and /sbin) and with SIGPIPE at its
// default action, whatever this program does with that signal.
class CommandPipe {
 public:
  // Runs commandLine through /bin/sh (the user's own commands). Null when the command cannot be
  // started.
  static std::unique_ptr<CommandPipe> shell(const std::string& commandLine,
                                            ErrorOutput error = ErrorOutput::kInherit);
  // Runs argv[0], found on the children's PATH, with exactly these arguments and no shell. Null
  // when it cannot be started (also: an empty argv, or a program that is not found or not
  // executable).
  static std::unique_ptr<CommandPipe> program(const std::vector<std::string>& argv,
                                              ErrorOutput error = ErrorOutput::kJoin);

  ~CommandPipe();
  CommandPipe(const CommandPipe&) = delete;
  CommandPipe& operator=(const CommandPipe&) = delete;

  std::FILE* stream() const { return stream_; }
  // Reads and drops the rest of the output, so the child can finish its work instead of being
  // stopped by a closed pipe.
  void discardOutput();
  // Reads the rest of the output into text, at most limit bytes in all; false when there was
  // more (text then holds a start of it, and the rest is left unread).
  [[nodiscard]] bool readOutput(std::string& text, std::size_t limit);
  // Closes the pipe and waits for the child; returns its wait status (idempotent).
  int close();
  // With ErrorOutput::kCapture, after close(): the start of what the child wrote on its standard
  // error (at most kErrorTextLimit bytes); empty otherwise.
  const std::string& errorText() const { return errorText_; }
  static constexpr std::size_t kErrorTextLimit = 4096;

 private:
  static std::unique_ptr<CommandPipe> start(const char* file, char* const* argv, ErrorOutput error,
                                            const ChildEnvironment& environment);
  CommandPipe(std::FILE* stream, int pid, int errorFile)
      : stream_(stream), pid_(pid), errorFile_(errorFile) {}
  std::FILE* stream_;
  int pid_;
  int errorFile_;  // the captured standard error, or -1
  int status_ = -1;
  std::string errorText_;
};
