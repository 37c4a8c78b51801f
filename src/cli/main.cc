#include <csignal>
#include <cstdio>

#include "cli/app.h"
#include "platform/exit.h"

int main(int argc, char** argv) {
  // A reader that goes away (a closed pager, a dropped web request) must not kill a run half-way
  // through a database write; the failed writes are harmless.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    return runApp(argc, argv);
  } catch (const ExitRequest& request) {
    std::fflush(stdout);
    return request.status;
  }
}
