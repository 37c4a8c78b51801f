#include "platform/command_runner.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "platform/child_environment.h"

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

// A file that holds a child's standard error until it has ended: reading it only then cannot
// stall a child that writes more than a pipe holds while its output is still being read. Memory
// when the kernel offers it (Linux 3.17), else an unlinked temporary file; -1 when neither.
int makeErrorFile() {
#if defined(MFD_CLOEXEC)
  int memory = memfd_create("vellumtap-stderr", MFD_CLOEXEC);
  if (memory >= 0) {
    return keepAboveStandardStreams(memory) ? memory : -1;
  }
#endif
  const char* dir = std::getenv("TMPDIR");
  std::string name =
      std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/vellumtap-stderr-XXXXXX";
  int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    return -1;
  }
  unlink(name.c_str());
  return keepAboveStandardStreams(fd) ? fd : -1;
}

std::string readErrorFile(int fd) {
  std::string text;
  if (lseek(fd, 0, SEEK_SET) != 0) {
    return text;
  }
  char buffer[512];
  while (text.size() < CommandPipe::kErrorTextLimit) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  if (text.size() > CommandPipe::kErrorTextLimit) {
    text.resize(CommandPipe::kErrorTextLimit);
  }
  return text;
}

struct ChildStart {
  const char* file;  // the program, as execve takes it
  char* const* argv;
  char* const* environment;
  ErrorOutput error;
  int errorFile;  // for ErrorOutput::kCapture
};

// Only async-signal-safe calls between fork and exec. A failed exec is reported through a
// close-on-exec pipe, so the parent can tell "could not start" from "ran and failed".
[[noreturn]] void runChild(const int (&output)[2], const int (&failure)[2],
                           const ChildStart& start) {
  ::close(output[0]);
  ::close(failure[0]);
  bool ok = dup2(output[1], STDOUT_FILENO) >= 0;
  if (ok && start.error == ErrorOutput::kJoin) {
    ok = dup2(STDOUT_FILENO, STDERR_FILENO) >= 0;
  } else if (ok && start.error == ErrorOutput::kCapture && start.errorFile >= 0) {
    ok = dup2(start.errorFile, STDERR_FILENO) >= 0;
  }
  // This program ignores SIGPIPE; a child that inherited that would see write errors where a
  // pipeline expects it to stop.
  struct sigaction defaultAction {};
  defaultAction.sa_handler = SIG_DFL;
  ok = ok && sigaction(SIGPIPE, &defaultAction, nullptr) == 0;
  if (ok) {
    ::close(output[1]);
    execve(start.file, start.argv, start.environment);
  }
  const int error = errno;
  (void)!write(failure[1], &error, sizeof error);
  _exit(127);
}

// Starts the child; the returned stream reads its standard output.
std::FILE* startChild(const ChildStart& start, int& pid) {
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
    runChild(output, failure, start);
  }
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
  while ((got = read(failure[0], &childError, sizeof childError)) < 0 && errno == EINTR) {
  }
  ::close(failure[0]);
  if (got == static_cast<ssize_t>(sizeof childError)) {
    ::close(output[0]);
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

std::unique_ptr<CommandPipe> CommandPipe::shell(const std::string& commandLine, ErrorOutput error) {
  const char* argv[] = {"sh", "-c", commandLine.c_str(), nullptr};
  const ChildEnvironment environment;
  return start("/bin/sh", const_cast<char* const*>(argv), error, environment);
}

std::unique_ptr<CommandPipe> CommandPipe::program(const std::vector<std::string>& argv,
                                                  ErrorOutput error) {
  if (argv.empty() || argv[0].empty()) {
    errno = ENOENT;
    return nullptr;
  }
  std::vector<char*> arguments;
  arguments.reserve(argv.size() + 1);
  for (const std::string& argument : argv) {
    arguments.push_back(const_cast<char*>(argument.c_str()));
  }
  arguments.push_back(nullptr);
  // Searched here, on the children's PATH: execvp would search this program's own.
  const ChildEnvironment environment;
  const std::string file = findOnPath(argv[0], environment.path());
  if (file.empty()) {
    errno = ENOENT;
    return nullptr;
  }
  return start(file.c_str(), arguments.data(), error, environment);
}

std::unique_ptr<CommandPipe> CommandPipe::start(const char* file, char* const* argv,
                                                ErrorOutput error,
                                                const ChildEnvironment& environment) {
  const int errorFile = error == ErrorOutput::kCapture ? makeErrorFile() : -1;
  const ChildStart how{file, argv, environment.entries(), error, errorFile};
  int pid = -1;
  std::FILE* stream = startChild(how, pid);
  if (stream == nullptr) {
    const int saved = errno;
    closeQuietly(errorFile);
    errno = saved;
    return nullptr;
  }
  return std::unique_ptr<CommandPipe>(new CommandPipe(stream, pid, errorFile));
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

bool CommandPipe::readOutput(std::string& text, std::size_t limit) {
  if (stream_ == nullptr) {
    return true;
  }
  char buffer[16384];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, stream_)) > 0) {
    if (text.size() + n > limit) {
      return false;
    }
    text.append(buffer, n);
  }
  return true;
}

int CommandPipe::close() {
  if (stream_ != nullptr) {
    std::fclose(stream_);
    stream_ = nullptr;
    status_ = waitForChild(pid_);
    if (errorFile_ >= 0) {
      errorText_ = readErrorFile(errorFile_);
      ::close(errorFile_);
      errorFile_ = -1;
    }
  }
  return status_;
}
