#pragma once

// Ending the run from deep inside an operation: thrown where a command must stop with a status,
// caught once in main, so that destructors still close databases and finish child processes.
struct ExitRequest {
  int status;
};

// Flushes standard output and throws ExitRequest{status}.
[[noreturn]] void endProcess(int status);
