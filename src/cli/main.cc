#include <csignal>

#include "cli/app.h"

int main(int argc, char** argv) {
  // A reader that goes away (a closed pager, a dropped web request) must not kill a run half-way
  // through a database write: the writes to it fail instead, and the run, its work done, ends
  // with its failure status (runApp).
  std::signal(SIGPIPE, SIG_IGN);
  return runApp(argc, argv);
}
