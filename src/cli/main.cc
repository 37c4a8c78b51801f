#include <csignal>
#include <cstdio>

#include "cli/app.h"
#include "platform/exit.h"

int main(int argc, char** argv) {
  try {
    return runApp(argc, argv);
  } catch (const ExitRequest& request) {
    std::fflush(stdout);
    return request.status;
  }
}
