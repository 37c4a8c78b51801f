#include "router/nft_setup.h"

#include <cstdio>

#include "platform/console.h"
#include "router/nft_commands.h"
#include "router/nft_counters.h"
#include "router/router_commands.h"
#include "router/setup_command.h"

namespace {

// nft ends with status 1 for every error; "No such file or directory" is the one that means
// the table is not there.
bool saysMissing(const CommandResult& result) {
  return result.errors.find("No such file or directory") != std::string::npos;
}

// What the table holds now: false, after a line naming the command, when nft could not say.
bool readTable(SetupCommands& commands, NftTableState& state, bool& tableExists) {
  const std::vector<std::string> argv = nftListTableCommand();
  const CommandResult result = commands.run(argv, ErrorOutput::kCapture);
  if (!result.started) {
    return false;
  }
  if (!exitedCleanly(result.waitStatus)) {
    tableExists = false;
    if (saysMissing(result)) {
      return true;
    }
    reportSetupFailure(argv, result);
    return false;
  }
  tableExists = true;
  if (!result.whole) {
    // A cut listing would hide the counters and rules past the cut, and adding them again fails.
    reportOverlongOutput(argv);
    return false;
  }
  std::string error;
  if (!parseNftTable(result.output, state, &error)) {
    std::fflush(messageStream());
    std::fprintf(stderr, "vellumtap: set-up command [%s] printed %s: \"%s\"\n",
                 joinCommand(argv).c_str(), error.c_str(), asOneLine(result.output).c_str());
    return false;
  }
  return true;
}

// The table and its chain, from what the listing showed.
bool ensureTableAndChain(SetupCommands& commands, const NftTableState& state, bool tableExists) {
  if (!tableExists && !commands.runChecked(nftAddTableCommand())) {
    return false;
  }
  if (!state.chain) {
    return commands.runChecked(nftAddChainCommand());
  }
  if (!state.hooked) {
    // Adding to a chain that no packet passes would count nothing, silently.
    std::fflush(messageStream());
    std::fprintf(stderr,
                 "vellumtap: chain %s of table %s %s is not on the forward hook; delete the table "
                 "(nft delete table %s %s) and run the set-up again\n",
                 kNftChain, kNftFamily, kNftTable, kNftFamily, kNftTable);
    return false;
  }
  return true;
}

// One direction of one host: its counter, then the rule that updates it.
bool addDirection(SetupCommands& commands, const NftTableState& state, const std::string& address,
                  bool incoming) {
  const std::string name = nftCounterName(address, incoming);
  if (!state.counters.contains(name) && !commands.runChecked(nftAddCounterCommand(name))) {
    return false;
  }
  return state.counted.contains(name) || commands.runChecked(nftAddRuleCommand(address, incoming));
}

bool lacksAnything(const NftTableState& state, const std::string& address) {
  for (const bool incoming : {true, false}) {
    const std::string name = nftCounterName(address, incoming);
    if (!state.counters.contains(name) || !state.counted.contains(name)) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool setUpNftHosts(const std::vector<std::string>& addresses) {
  SetupCommands commands;
  NftTableState state;
  bool tableExists = false;
  if (!readTable(commands, state, tableExists) ||
      !ensureTableAndChain(commands, state, tableExists)) {
    return false;
  }
  bool ok = true;
  for (const std::string& address : addresses) {
    if (commands.stopped()) {
      return false;
    }
    if (!lacksAnything(state, address)) {
      continue;
    }
    std::printf("Adding new bandwidth capture rule for host [%s]\n", address.c_str());
    const bool in = addDirection(commands, state, address, true);
    const bool out = addDirection(commands, state, address, false);
    ok = in && out && ok;
  }
  return ok;
}
