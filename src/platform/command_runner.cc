/*
 * Starts child processes and reads their output through a pipe. Both factories go through
 * startChild, which makes an output pipe and a failure pipe, forks, and waits on the failure pipe
 * to learn whether exec worked. The resulting CommandPipe owns the stream and the pid, and close()
 * releases both.
 */
#include "platform/command_runner.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace {

void closeQuietly(int fd) {
  if (fd >= 0) {
    ::close(fd);
  }
}

// A pipe end that landed on 0, 1 or 2 (because the caller closed a standard stream) would be
// overwritten by the child's dup2 calls; keep every end above them.
bool keepAboveStandardStreams(int& fd) {
  if (fd > STDERR_FILENO) {
    return true;
  }
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  ::close(fd);
  // If the duplication failed this stores -1, which closeQuietly ignores, so makePipe can clean up
  // both ends without closing one twice.
  fd = moved;
  return moved >= 0;
}

bool makePipe(int (&ends)[2]) {
  if (pipe2(ends, O_CLOEXEC) != 0) {
    return false;
  }
  if (keepAboveStandardStreams(ends[0]) && keepAboveStandardStreams(ends[1])) {
    return true;
  }
  closeQuietly(ends[0]);
  closeQuietly(ends[1]);
  return false;
}

int waitForChild(int pid) {
  int status = -1;
  while (waitpid(pid, &status, 0) < 0) {
    // A signal can interrupt the wait; giving up then would leave the child unreaped.
    if (errno != EINTR) {
      return -1;
    }
  }
  return status;
}

// Only async-signal-safe calls between fork and exec. A failed exec is reported through a
// close-on-exec pipe, so the parent can tell "could not start" from "ran and failed".
[[noreturn]] void runChild(const int (&output)[2], const int (&failure)[2], const char* file,
                           char* const* argv, bool joinStandardError) {
  ::close(output[0]);
  ::close(failure[0]);
  // dup2 clears close-on-exec on the copy, so the standard streams survive exec while the pipe
  // ends do not. Standard output is replaced first because standard error is copied from it.
  if (dup2(output[1], STDOUT_FILENO) < 0 ||
      (joinStandardError && dup2(STDOUT_FILENO, STDERR_FILENO) < 0)) {
    const int error = errno;
    (void)!write(failure[1], &error, sizeof error);
    _exit(127);
  }
  ::close(output[1]);
  execvp(file, argv);
  const int error = errno;
  (void)!write(failure[1], &error, sizeof error);
  _exit(127);
}

// Starts file with argv; the returned stream reads the child's standard output.
std::FILE* startChild(const char* file, char* const* argv, bool joinStandardError, int& pid) {
  int output[2];
  int failure[2];
  if (!makePipe(output)) {
    return nullptr;
  }
  if (!makePipe(failure)) {
    closeQuietly(output[0]);
    closeQuietly(output[1]);
    return nullptr;
  }
  pid = fork();
  if (pid == 0) {
    runChild(output, failure, file, argv, joinStandardError);
  }
  // Saved because the close calls may change errno. The parent must drop its write ends, or
  // neither pipe would ever reach end of file.
  const int forkError = errno;
  ::close(output[1]);
  ::close(failure[1]);
  if (pid < 0) {
    ::close(output[0]);
    ::close(failure[0]);
    errno = forkError;
    return nullptr;
  }
  int childError = 0;
  ssize_t got;
  // Blocks until the child execs or fails. A successful exec closes the last write end and read
  // returns 0; a failure delivers the child's errno as one whole int.
  while ((got = read(failure[0], &childError, sizeof childError)) < 0 && errno == EINTR) {
  }
  ::close(failure[0]);
  if (got == static_cast<ssize_t>(sizeof childError)) {
    ::close(output[0]);
    // The child has already failed and is about to exit; waiting here keeps it from staying a
    // zombie.
    waitForChild(pid);
    errno = childError;
    return nullptr;
  }
  std::FILE* stream = fdopen(output[0], "r");
  if (stream == nullptr) {
    const int error = errno;
    ::close(output[0]);
    waitForChild(pid);
    errno = error;
  }
  return stream;
}

}  // namespace

std::unique_ptr<CommandPipe> CommandPipe::shell(const std::string& commandLine) {
  const char* argv[] = {"sh", "-c", commandLine.c_str(), nullptr};
  int pid = -1;
  std::FILE* stream = startChild("/bin/sh", const_cast<char* const*>(argv), false, pid);
  if (stream == nullptr) {
    return nullptr;
  }
  return std::unique_ptr<CommandPipe>(new CommandPipe(stream, pid));
}

std::unique_ptr<CommandPipe> CommandPipe::program(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) {
    // Set by hand because no system call has run, so callers still find a reason in errno.
    errno = ENOENT;
    return nullptr;
  }
  std::vector<char*> arguments;
  arguments.reserve(argv.size() + 1);
  for (const std::string& argument : argv) {
    arguments.push_back(const_cast<char*>(argument.c_str()));
  }
  arguments.push_back(nullptr);
  int pid = -1;
  std::FILE* stream = startChild(arguments[0], arguments.data(), true, pid);
  if (stream == nullptr) {
    return nullptr;
  }
  return std::unique_ptr<CommandPipe>(new CommandPipe(stream, pid));
}

CommandPipe::~CommandPipe() {
  close();
}

void CommandPipe::discardOutput() {
  if (stream_ == nullptr) {
    return;
  }
  char buffer[4096];
  while (std::fread(buffer, 1, sizeof buffer, stream_) > 0) {
  }
}

int CommandPipe::close() {
  if (stream_ != nullptr) {
    // Closed before the wait: a child blocked on a full pipe would otherwise never finish, and
    // neither would the wait.
    std::fclose(stream_);
    stream_ = nullptr;
    status_ = waitForChild(pid_);
  }
  return status_;
}
