#pragma once

// Runs a test's body in a child process, for behaviour that needs more than one process: file
// permissions under another user, two writers at once, a run killed part-way.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace child_process {

// Runs body in a child process with its output in outputFile; the child ends with the status
// that body returns.
inline pid_t startChild(const std::string& outputFile, const std::function<int()>& body) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, STDOUT_FILENO);
    dup2(fd, STDERR_FILENO);
    const int status = body();
    std::fflush(nullptr);
    _exit(status);
  }
  return pid;
}

// The child's exit status, or -signal.
inline int waitForChild(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace child_process
