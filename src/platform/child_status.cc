/*
 * Turns wait statuses and command output into short texts, with -1 standing for a wait that gave
 * no status.
 */
#include "platform/child_status.h"

#include <sys/wait.h>

bool exitedCleanly(int waitStatus) {
  return waitStatus != -1 && WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == 0;
}

std::string describeWaitStatus(int waitStatus) {
  if (waitStatus == -1) {
    return "no status";
  }
  if (WIFEXITED(waitStatus)) {
    return "exit status " + std::to_string(WEXITSTATUS(waitStatus));
  }
  if (WIFSIGNALED(waitStatus)) {
    return "signal " + std::to_string(WTERMSIG(waitStatus));
  }
  return "no status";
}

std::string asOneLine(std::string_view text) {
  constexpr std::size_t kLongest = 400;
  std::string line;
  for (const char c : text.substr(0, kLongest)) {
    // Without the cast, bytes from 0x80 up, as in UTF-8 text, would be negative where char is
    // signed and become '?'.
    line += c == '\n' ? ' ' : (static_cast<unsigned char>(c) < ' ' ? '?' : c);
  }
  while (!line.empty() && line.back() == ' ') {
    line.pop_back();
  }
  return line;
}
