#include "router/live_listing.h"

#include <sys/wait.h>

#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

#include "accounting/listing_parser.h"
#include "accounting/listing_rows.h"
#include "platform/command_runner.h"
#include "platform/console.h"
#include "router/nft_commands.h"
#include "router/nft_counters.h"
#include "router/router_commands.h"

namespace {

// What one listing command gave.
struct Listing {
  std::string text;  // as echoed and quoted
  std::string output;
  std::string errors;
  int status = -1;
  bool whole = false;
  bool started = true;
};

Listing run(const std::string& text, const std::vector<std::string>* argv) {
  sayLine("Executing get stats command [%s]\n", text.c_str());
  std::unique_ptr<CommandPipe> pipe = argv != nullptr
                                          ? CommandPipe::program(*argv, ErrorOutput::kCapture)
                                          : CommandPipe::shell(text, ErrorOutput::kCapture);
  Listing listing;
  listing.text = text;
  if (!pipe) {
    sayFailure("Can't open pipe for get stats command [%s]\n", text.c_str());
    listing.started = false;
    return listing;
  }
  listing.whole = pipe->readOutput(listing.output, kLongestListing);
  listing.status = pipe->close();
  listing.errors = pipe->errorText();
  return listing;
}

Listing runProgram(const std::vector<std::string>& argv) {
  return run(joinCommand(argv), &argv);
}

// A listing is its column header line and the rows after it; the header names the destination
// column, whatever chain a user's command lists.
bool holdsColumnHeader(std::string_view output) {
  return output.find("destination") != std::string_view::npos;
}

// False, after one line naming the command and quoting its standard error, when the listing is
// not to be read; the warnings of a command that worked still reach the user.
bool usable(const Listing& listing, const std::string& formError) {
  if (!listing.started) {
    return false;
  }
  std::string what;
  if (!listing.whole) {
    what = "printed more than " + std::to_string(kLongestListing) + " bytes";
  } else if (!exitedCleanly(listing.status)) {
    what = "failed with " + describeWaitStatus(listing.status);
  } else {
    what = formError;
  }
  if (!what.empty()) {
    std::fflush(messageStream());
    std::fprintf(stderr, "vellumtap: the get stats command [%s] %s; its standard error: \"%s\"\n",
                 listing.text.c_str(), what.c_str(), asOneLine(listing.errors).c_str());
    return false;
  }
  std::fwrite(listing.errors.data(), 1, listing.errors.size(), stderr);
  return true;
}

bool foldIptables(const Listing& listing, const char* szLogFile, HostTable& table) {
  const char* noHeader = "printed no column header line (one holding \"destination\")";
  if (!usable(listing, holdsColumnHeader(listing.output) ? "" : noHeader)) {
    return false;
  }
  std::FILE* stream =
      fmemopen(const_cast<char*>(listing.output.data()), listing.output.size(), "r");
  if (stream != nullptr) {
    ProcessIPTablesOutput(stream, szLogFile, table, UNKNOWN_DATA, 0);
    std::fclose(stream);
  }
  return true;
}

// The tools' own words for a missing chain or table leave out what is missing and how it comes
// back: iptables-nft (1.8.9) calls a chain that is not there "incompatible", and nft names no
// table. Each is followed by a line that says both, for the one command that the program lists
// with.
bool endedWithStatusOne(const Listing& listing) {
  return WIFEXITED(listing.status) && WEXITSTATUS(listing.status) == 1;
}

void sayWhatIsMissing(const std::string& what, const char* how) {
  std::fflush(messageStream());
  std::fprintf(stderr, "vellumtap: %s: %s\n", what.c_str(), how);
}

bool foldOwnChain(const char* szLogFile, HostTable& table) {
  const Listing listing = runProgram(chainListingCommand(DEFAULT_IPTABLE_TRAFFIC_NAME));
  if (foldIptables(listing, szLogFile, table)) {
    return true;
  }
  if (endedWithStatusOne(listing) &&
      (listing.errors.find("No chain/target/match by that name") != std::string::npos ||
       listing.errors.find("is incompatible, use 'nft' tool") != std::string::npos)) {
    // A chain of another name is the set-up's flags=iptables-trafficrule-name=, which the
    // program's own listing never follows.
    sayWhatIsMissing(std::string("iptables has no chain ") + DEFAULT_IPTABLE_TRAFFIC_NAME +
                         " that it can list (never made, made under another name, or lost in a "
                         "reboot or a firewall restart)",
                     "make it with vellumtap flags=commandtype=6, or read a chain of another "
                     "name with \"flags=iptables-get-stats-cmd=iptables -L NAME -vnx\"");
  }
  return false;
}

// ip6tables ends with status 1 when there is no such chain: a router without IPv6 hosts.
bool foldIpv6Chain(const char* szLogFile, HostTable& table) {
  if (!isOnChildPath(iptablesProgram(IpFamily::kIpv6))) {
    return true;
  }
  const Listing listing =
      runProgram(chainListingCommand(DEFAULT_IPTABLE_TRAFFIC_NAME, IpFamily::kIpv6));
  if (WIFEXITED(listing.status) && WEXITSTATUS(listing.status) == 1) {
    return true;
  }
  return foldIptables(listing, szLogFile, table);
}

// Each named counter is one row: the host on the side its direction names, any address on the
// other.
bool foldNft(const char* szLogFile, HostTable& table) {
  const Listing listing = runProgram(nftListCountersCommand());
  std::vector<NftCounter> counters;
  std::string error;
  const bool parsed = parseNftCounters(listing.output, counters, &error);
  if (!usable(listing, parsed ? "" : "printed " + error)) {
    if (endedWithStatusOne(listing) &&
        listing.errors.find("No such file or directory") != std::string::npos) {
      sayWhatIsMissing(std::string("nft has no table ") + kNftFamily + " " + kNftTable +
                           " (never made, or lost in a reboot or a firewall restart)",
                       "make it with vellumtap flags=commandtype=6 flags=firewall=nft");
    }
    return false;
  }
  if (counters.empty()) {
    // Nothing to store, as with an empty chain, but a table that the set-up made always holds a
    // counter: someone made or emptied it by hand.
    sayWhatIsMissing(std::string("table ") + kNftFamily + " " + kNftTable +
                         " holds no counters named in.ADDRESS or out.ADDRESS, so no host was read",
                     "make them with vellumtap flags=commandtype=6 flags=firewall=nft");
  }
  ListingRows rows(szLogFile, table, UNKNOWN_DATA, 0);
  constexpr std::string_view kAnyAddress = "0.0.0.0/0";
  for (const NftCounter& counter : counters) {
    const std::string bytes = std::to_string(counter.bytes);
    const std::string_view host = counter.host;
    rows.apply(counter.incoming ? RowText{bytes, kAnyAddress, host}
                                : RowText{bytes, host, kAnyAddress});
  }
  return true;
}

}  // namespace

GetCommand getCommandOf(const std::optional<std::string>& userCommand, Firewall firewall) {
  if (userCommand) {
    return {*userCommand, true, firewall};
  }
  const std::vector<std::string> first = firewall == Firewall::kNft
                                             ? nftListCountersCommand()
                                             : chainListingCommand(DEFAULT_IPTABLE_TRAFFIC_NAME);
  return {joinCommand(first), false, firewall};
}

std::optional<ListedCounters> readLiveListing(const GetCommand& command) {
  // The rows are folded into a table of one day; any date serves, since a live listing is one
  // reading.
  const char* szLogFile = "20000101000000";
  const auto table = std::make_unique<HostTable>();
  resetList(*table, MAX_CLIENTCOUNT);
  const DateValue startBefore = start_date;
  const DateValue endBefore = end_date;
  start_date = 0;
  end_date = 0;
  bool read;
  if (command.shell) {
    read = foldIptables(run(command.text, nullptr), szLogFile, *table);
  } else if (command.firewall == Firewall::kNft) {
    read = foldNft(szLogFile, *table);
  } else {
    read = foldOwnChain(szLogFile, *table) && foldIpv6Chain(szLogFile, *table);
  }
  start_date = startBefore;
  end_date = endBefore;
  if (!read) {
    return std::nullopt;
  }
  ListedCounters counters;
  for (const data_t& slot : *table) {
    if (slot.ip[0] == '\0') {
      break;
    }
    counters.push_back(
        HostCounters{slot.ip, bytesOf(slot.bytes_in[0]), bytesOf(slot.bytes_out[0])});
  }
  return counters;
}
