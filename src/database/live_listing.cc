#include "database/live_listing.h"

#include <cstdio>
#include <memory>
#include <string_view>

#include "accounting/listing_parser.h"
#include "platform/command_runner.h"
#include "platform/console.h"
#include "platform/exit.h"
#include "router/router_commands.h"

namespace {

// A chain of 101 hosts lists in about 18 KB; a command that prints far more is no listing, and
// holding its output must not exhaust a router's memory.
constexpr std::size_t kLongestListing = 8 * 1024 * 1024;

std::unique_ptr<CommandPipe> startOrExit(const GetCommand& command) {
  sayLine("Executing get stats command [%s]\n", command.text.c_str());
  std::unique_ptr<CommandPipe> pipe =
      command.shell ? CommandPipe::shell(command.text, ErrorOutput::kCapture)
                    : CommandPipe::program(chainListingCommand(DEFAULT_IPTABLE_TRAFFIC_NAME),
                                           ErrorOutput::kCapture);
  if (!pipe) {
    sayLine("Can't open pipe for get stats command [%s]\n", command.text.c_str());
    endProcess(1);
  }
  return pipe;
}

// A listing is its column header line and the rows after it; the header names the destination
// column, whatever chain a user's command lists.
bool holdsColumnHeader(std::string_view output) {
  return output.find("destination") != std::string_view::npos;
}

void parse(const std::string& output, const char* szLogFile, HostTable& table) {
  std::FILE* stream = fmemopen(const_cast<char*>(output.data()), output.size(), "r");
  if (stream != nullptr) {
    ProcessIPTablesOutput(stream, szLogFile, table, UNKNOWN_DATA, 0);
    std::fclose(stream);
  }
}

// Occupied slots run unbroken from slot 0; the rest of the table is never touched, so a table
// that came zeroed from calloc keeps the pages that no host uses unwritten.
void emptySlotsInUse(HostTable& table) {
  for (data_t& slot : table) {
    if (slot.ip[0] == '\0') {
      break;
    }
    reset(slot);
  }
}

}  // namespace

GetCommand getCommandOf(const std::optional<std::string>& userCommand) {
  if (userCommand) {
    return {*userCommand, true};
  }
  return {joinCommand(chainListingCommand(DEFAULT_IPTABLE_TRAFFIC_NAME)), false};
}

bool readLiveListing(const GetCommand& command, const char* szLogFile, HostTable& table) {
  emptySlotsInUse(table);
  std::unique_ptr<CommandPipe> pipe = startOrExit(command);
  std::string output;
  const bool whole = pipe->readOutput(output, kLongestListing);
  const int status = pipe->close();
  std::string what;
  if (!whole) {
    what = "printed more than " + std::to_string(kLongestListing) + " bytes";
  } else if (!exitedCleanly(status)) {
    what = "failed with " + describeWaitStatus(status);
  } else if (!holdsColumnHeader(output)) {
    what = "printed no column header line (one holding \"destination\")";
  }
  const std::string& errors = pipe->errorText();
  if (!what.empty()) {
    std::fflush(messageStream());
    std::fprintf(stderr, "vellumtap: the get stats command [%s] %s; its standard error: \"%s\"\n",
                 command.text.c_str(), what.c_str(), asOneLine(errors).c_str());
    return false;
  }
  // Warnings of a command that worked still reach the user, as they did before they were caught.
  std::fwrite(errors.data(), 1, errors.size(), stderr);
  // Both day bounds come from this reading alone, whatever an earlier one in this process set.
  start_date = 0;
  end_date = 0;
  parse(output, szLogFile, table);
  return true;
}
