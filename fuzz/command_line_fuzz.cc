// The command line: every flag, value and positional argument, through the decision order, the
// parameter helpers, the date keywords and the dispatch, with the workers stood in for
// (stand_ins.cc). Input: the arguments after the program's name, separated by NUL bytes.

#include "cli/app.h"
#include "fuzz_support.h"
#include "platform/exit.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietProcess();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments = fuzz::splitAtNul(data, size, 64);
  arguments.insert(arguments.begin(), "vellumtap");
  std::vector<char*> argv;
  for (std::string& argument : arguments) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  const int argc = static_cast<int>(arguments.size());
  int status = 0;
  try {
    status = runApp(argc, argv.data());
  } catch (const ExitRequest& request) {
    status = request.status;
  }
  fuzz::check(status >= -1, "exit status below -1");
  return 0;
}
