#include "router/live_listing.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <limits>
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

bool readIptables(const Listing& listing, ListingRows& rows) {
  const char* noHeader = "printed no column header line (one holding \"destination\")";
  if (!usable(listing, holdsColumnHeader(listing.output) ? "" : noHeader)) {
    return false;
  }
  // The lines passed over name the command that printed them.
  const std::string name = "the get stats command [" + listing.text + "]";
  rows.setName(name.c_str());
  std::FILE* stream =
      fmemopen(const_cast<char*>(listing.output.data()), listing.output.size(), "r");
  if (stream != nullptr) {
    readListing(stream, rows);
    std::fclose(stream);
  }
  rows.setName(nullptr);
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

bool readOwnChain(ListingRows& rows) {
  const Listing listing = runProgram(chainListingCommand(DEFAULT_IPTABLE_TRAFFIC_NAME));
  if (readIptables(listing, rows)) {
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
bool readIpv6Chain(ListingRows& rows) {
  if (!isOnChildPath(iptablesProgram(IpFamily::kIpv6))) {
    return true;
  }
  const Listing listing =
      runProgram(chainListingCommand(DEFAULT_IPTABLE_TRAFFIC_NAME, IpFamily::kIpv6));
  if (WIFEXITED(listing.status) && WEXITSTATUS(listing.status) == 1) {
    return true;
  }
  return readIptables(listing, rows);
}

// Each named counter is one reading of its host and direction, summed like the rules of a chain.
bool readNft(ListingRows& rows) {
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
  constexpr auto kLargest = static_cast<unsigned long long>(std::numeric_limits<Bytes>::max());
  for (const NftCounter& counter : counters) {
    rows.addCounter(counter.incoming, counter.host,
                    static_cast<Bytes>(std::min(counter.bytes, kLargest)));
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
  ListingRows rows(nullptr, UNKNOWN_DATA);
  bool read;
  if (command.shell) {
    read = readIptables(run(command.text, nullptr), rows);
  } else if (command.firewall == Firewall::kNft) {
    read = readNft(rows);
  } else {
    // Both chains go into one set of rows: the IPv6 hosts follow the IPv4 ones.
    read = readOwnChain(rows) && readIpv6Chain(rows);
  }
  if (!read) {
    return std::nullopt;
  }
  return rows.take();
}
