// The command line: every flag, value and positional argument through the reading of the command
// type and the options, which make every refusal. The front end is built from its own sources
// without SQLite, so no input can reach a database, a command or the firewall. Input: the
// arguments after the program's name, separated by NUL bytes.

#include <algorithm>

#include "cli/command_types.h"
#include "cli/exit.h"
#include "cli/options.h"
#include "fuzz_support.h"
#include "router/static_dhcp.h"

namespace {

// Feeds arbitrary argument lists to the command-line reading and checks both outcomes. An input
// becomes an argv, which goes first to readCommandType and then, with the type found, to
// readOptions. Options that come back must keep the promises their command relies on, which
// checkAccepted tests by type; a refusal arrives as an ExitRequest, of which just the exit status
// is checked. Any other exception leaves the harness uncaught.
void checkText(const std::string& text, const char* what) {
  fuzz::check(text.size() <= 1023, what, text);
}

// What every command that reads a range may rely on.
void checkRange(const Options& options) {
  for (const DateFilter* bound : {&options.range.start, &options.range.end}) {
    fuzz::check(!dateFilterProblem(bound->text()).has_value(), "accepted bound is no date",
                bound->text());
  }
  // Equal keys pass, so a range may start and end at the same moment.
  fuzz::check(options.range.start.sortKey() <= options.range.end.sortKey(), "range backwards");
  const int type = options.commandType;
  if (type == GENERATE_TYPE_LOGFILE_CONSOLE || type == GENERATE_TYPE_LOGFILE_HTML ||
      type == GENERATE_TYPE_SQLITE_DATACOMPRESS) {
    fuzz::check(!options.range.usesTimeOfDay(), "time of day for a whole-day command");
  }
}

// Holds accepted options to what their command type needs, then to the rules that apply whatever
// the type.
void checkAccepted(const Options& options) {
  const int type = options.commandType;
  switch (type) {
    case GENERATE_TYPE_LOGFILE_CONSOLE:
    case GENERATE_TYPE_LOGFILE_HTML:
      checkRange(options);
      fuzz::check(options.logPath.ends_with('/'), "listings folder without its slash");
      fuzz::check(!options.incomingPrefix.empty() && !options.outgoingPrefix.empty(),
                  "empty listing prefix");
      checkText(options.incomingPrefix, "prefix past its bound");
      break;
    case GENERATE_TYPE_SQLITE_CONSOLE:
    case GENERATE_TYPE_SQLITE_HTML:
    case GENERATE_TYPE_SQLITE_DATACOMPRESS:
    case GENERATE_TYPE_SQLITE_DNS_USAGE_REPORT_CONSOLE:
    case GENERATE_TYPE_SQLITE_DNS_USAGE_REPORT_HTML:
      checkRange(options);
      fuzz::check(!options.database.empty(), "report without a database");
      break;
    case GENERATE_TYPE_SQLITE_IMPORT:
      fuzz::check(!options.live.database.empty(), "reading without a database");
      // A command that was not given counts as empty text and passes.
      checkText(options.live.getCommand.value_or(""), "get command past its bound");
      checkText(options.live.clearCommand.value_or(""), "clear command past its bound");
      break;
    case GENERATE_TYPE_SQLITE_IMPORT_DNS_USAGE:
      fuzz::check(!options.dns.database.empty(), "import without a database");
      // One named file is enough; empty entries beside it are accepted.
      fuzz::check(std::any_of(options.dns.logFiles.begin(), options.dns.logFiles.end(),
                              [](const std::string& file) { return !file.empty(); }),
                  "import without a log file");
      break;
    case GENERATE_TYPE_SETUP_IPTABLE_USING_TOMATO_STATIC_DHCP:
      // A leading dash would make the name look like an option, and the listed characters would
      // split or alter it in a shell command.
      fuzz::check(!options.setup.chainName.empty() && options.setup.chainName.size() <= 28 &&
                      options.setup.chainName[0] != '-' &&
                      options.setup.chainName.find_first_of(" ;&|$`'\"\\\n") == std::string::npos,
                  "chain name a shell or iptables could misread", options.setup.chainName);
      break;
    case GENERATE_TYPE_METRICS:
      fuzz::check(!options.database.empty(), "metrics without a database");
      break;
    default:
      break;
  }
  // Leaving the option out is fine, but giving it with an empty value should have been refused.
  // The purge age below follows the same pattern: unset passes, 0 or less does not.
  fuzz::check(!options.metricsFile || !options.metricsFile->empty(), "metrics file without a name");
  fuzz::check(!options.purgeDays || *options.purgeDays > 0, "purge of no age");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietProcess();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments = fuzz::splitAtNul(data, size, 64);
  // The input holds what follows the program's name, so argv[0] is added here. This must come
  // before the pointers are taken, since inserting moves the strings.
  arguments.insert(arguments.begin(), "vellumtap");
  std::vector<char*> argv;
  for (std::string& argument : arguments) {
    argv.push_back(argument.data());
  }
  // Ends the array with a null pointer as main's argv does; argc is taken from arguments and so
  // does not count it.
  argv.push_back(nullptr);
  const int argc = static_cast<int>(arguments.size());
  // Declared outside the try so that the handler can tell which command was refused; it is still 0
  // when readCommandType itself refuses.
  int type = 0;
  try {
    type = readCommandType(argc, argv.data());
    fuzz::check(type >= GENERATE_TYPE_TESTLOG_PARSE && type <= GENERATE_TYPE_METRICS,
                "undefined command type accepted");
    checkAccepted(readOptions(type, argc, argv.data()));
  } catch (const ExitRequest& refusal) {
    // The expected status depends on the command: a refused setup ends with kSetupFailedStatus,
    // everything else with 1.
    const bool setup = type == GENERATE_TYPE_SETUP_IPTABLE_USING_TOMATO_STATIC_DHCP;
    fuzz::check(refusal.status == (setup ? kSetupFailedStatus : 1), "refusal with another status");
  }
  return 0;
}
