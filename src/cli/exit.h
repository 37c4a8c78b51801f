#pragma once

// Ending the run from the command line's own code: thrown where a command must stop with a
// status, caught once in runApp, so that destructors still close databases and finish child
// processes. Meant for src/cli alone: the workers below it return their failures, and only the
// command line turns one into an exit status.
struct ExitRequest {
  int status;
};

// Flushes standard output and throws ExitRequest{status}.
[[noreturn]] void endProcess(int status);
