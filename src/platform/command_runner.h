#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// A child process whose standard output is read through a pipe. Destroying it closes the pipe
// and waits for the child, so no descriptor or zombie outlives it.
class CommandPipe {
 public:
  // Runs commandLine through /bin/sh (the user's own commands and those built from the chain
  // name). Null when the command cannot be started.
  static std::unique_ptr<CommandPipe> shell(const std::string& commandLine);
  // Runs argv[0] found on PATH with exactly these arguments, without a shell, standard error
  // joined to standard output (commands that carry data read from the router). Null when it
  // cannot be started (also: an empty argv, or a program that is not found or not executable).
  static std::unique_ptr<CommandPipe> program(const std::vector<std::string>& argv);

  ~CommandPipe();
  CommandPipe(const CommandPipe&) = delete;
  CommandPipe& operator=(const CommandPipe&) = delete;

  std::FILE* stream() const { return stream_; }
  // Reads and drops the rest of the output, so the child can finish its work instead of being
  // stopped by a closed pipe.
  void discardOutput();
  // Closes the pipe and waits for the child; returns its wait status (idempotent).
  int close();

 private:
  CommandPipe(std::FILE* stream, int pid) : stream_(stream), pid_(pid) {}
  std::FILE* stream_;
  int pid_;
  int status_ = -1;
};
