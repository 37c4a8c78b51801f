/*
 * Reads the automatic counting out of an nft table listing and runs the batches that switch or
 * renew its two generations. A listing is run, checked for exit status and size, and parsed;
 * countingOf then finds the live generation from the rule comments and sorts the set elements into
 * counters per generation and host. Hardware addresses come from separate sets and are joined to
 * the hosts once all the sets are read. listLiveGeneration takes the same path for the live
 * generation alone, and without messages.
 */
#include "router/auto_listing.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>

#include "accounting/host_address.h"
#include "platform/child_status.h"
#include "platform/command_runner.h"
#include "platform/console.h"
#include "platform/text.h"
#include "router/firewall.h"
#include "router/nft_commands.h"
#include "router/router_commands.h"

namespace {

// Every set full at the largest size, at about 130 bytes an element as nft 1.0.6 prints a mac
// set's, and the rest of the table.
constexpr std::size_t kLongestCountingListing =
    std::size(kSetRoles) * 2 * kLargestSetSize * 130 + 1024 * 1024;

std::string lowerCase(std::string text) {
  for (char& c : text) {
    c = asciiLower(c);
  }
  return text;
}

// The role's enum value is its place in GenerationCounters::sizes, so the values must stay below
// the number of entries in kSetRoles.
std::size_t roleIndex(SetRole role) {
  return static_cast<std::size_t>(role);
}

// Finds or adds the address's entry, keeping the listing's order.
HostCounters& entryOf(ListedCounters& hosts, std::map<std::string, std::size_t>& slots,
                      const std::string& address) {
  const auto [slot, added] = slots.emplace(address, hosts.size());
  if (added) {
    hosts.push_back(HostCounters{address});
  }
  return hosts[slot->second];
}

void addElements(const NftSetElements& set, SetRole role, GenerationCounters& generation,
                 std::map<std::string, std::size_t>& slots,
                 std::map<std::string, std::pair<std::string, Bytes>>& bestMac) {
  for (const NftElement& element : set.elements) {
    if (!isIpv4Address(element.address) && !isIpv6Address(element.address)) {
      continue;
    }
    // One spelling per address, so that the upload, download and mac sets meet in the same entry.
    const std::string address = canonicalHost(element.address);
    // A count too large for Bytes becomes its maximum instead of being changed by the cast.
    const Bytes bytes = static_cast<Bytes>(std::min<unsigned long long>(
        element.bytes, static_cast<unsigned long long>(std::numeric_limits<Bytes>::max())));
    if (isMacSet(role)) {
      const std::string mac = lowerCase(element.mac);
      generation.learnt.emplace_back(mac, address);
      // An address seen with several macs keeps the one with the most bytes: 300 for one and then
      // 500 for another leaves the second. On a tie the first stays. Every pair still goes into
      // learnt.
      auto [best, added] = bestMac.emplace(address, std::pair{mac, bytes});
      if (!added && bytes > best->second.second) {
        best->second = {mac, bytes};
      }
      // The bytes of a mac set only rank the macs; adding them to the host as well would inflate
      // its traffic.
      continue;
    }
    HostCounters& host = entryOf(generation.hosts, slots, address);
    (countsUpload(role) ? host.out : host.in) =
        addBytes(countsUpload(role) ? host.out : host.in, bytes);
  }
}

void sayFailed(const std::string& line) {
  // Flushing both streams first keeps this line after the output that came before it.
  std::fflush(stdout);
  std::fflush(messageStream());
  std::fprintf(stderr, "vellumtap: %s\n", line.c_str());
}

// Runs one nft batch; false after a line naming it.
bool runBatch(const std::vector<std::string>& argv) {
  std::unique_ptr<CommandPipe> pipe = CommandPipe::program(argv, ErrorOutput::kCapture);
  if (!pipe) {
    sayFailure("Can't open pipe for get stats command [%s]\n", joinCommand(argv).c_str());
    return false;
  }
  pipe->discardOutput();
  const int status = pipe->close();
  if (!exitedCleanly(status)) {
    // The error text is read after close, here and in listAutomaticCounting.
    sayFailed("the nft command [" + joinCommand(argv) + "] failed with " +
              describeWaitStatus(status) + "; its standard error: \"" +
              asOneLine(pipe->errorText()) + "\"");
    return false;
  }
  return true;
}

}  // namespace

std::optional<CountingListing> countingOf(const NftCountingListing& listing, std::string* error) {
  CountingListing counting;
  std::optional<LiveGeneration> live;
  for (const std::string& comment : listing.countComments) {
    const std::optional<LiveGeneration> named = generationOfComment(comment);
    // All comments must name the same generation. Two that agree and a third that differs, or
    // cannot be read, leave live empty; the break keeps a later comment from setting it again. An
    // empty list of comments fails below too.
    if (!named || (live && !(*named == *live))) {
      live.reset();
      break;
    }
    live = named;
  }
  if (!live) {
    if (error != nullptr) {
      *error = "the rules of chain count name no generation of the automatic counting";
    }
    return std::nullopt;
  }
  counting.live = *live;
  std::map<std::string, std::size_t> slots[2];
  std::map<std::string, std::pair<std::string, Bytes>> bestMac[2];
  std::size_t macElements[2][2] = {};  // by generation, IPv4 or IPv6
  for (GenerationCounters& generation : counting.generations) {
    // A size of 0 marks a set the listing did not hold.
    generation.sizes.assign(std::size(kSetRoles), 0);
  }
  for (const NftSetElements& set : listing.sets) {
    const std::optional<GenerationSet> known = generationSetOfName(set.name);
    if (!known) {
      continue;
    }
    const std::size_t g = indexOf(known->generation);
    GenerationCounters& generation = counting.generations[g];
    generation.sizes[roleIndex(known->role)] = set.size;
    generation.holdsElements = generation.holdsElements || !set.elements.empty();
    if (known->role == SetRole::kMac4 || known->role == SetRole::kMac6) {
      // The comparison serves as the index: 0 for IPv4, 1 for IPv6.
      macElements[g][known->role == SetRole::kMac6] = set.elements.size();
    }
    addElements(set, known->role, generation, slots[g], bestMac[g]);
  }
  // A second pass, since a mac set may be listed after the sets that count its addresses.
  for (std::size_t g = 0; g < 2; ++g) {
    GenerationCounters& generation = counting.generations[g];
    for (HostCounters& host : generation.hosts) {
      const auto best = bestMac[g].find(host.host);
      if (best != bestMac[g].end()) {
        host.mac = best->second.first;
        continue;
      }
      // A full mac set leaves addresses out that did have an Ethernet header.
      const bool v6 = host.host.find(':') != std::string::npos;
      const std::uint32_t size = generation.sizes[roleIndex(v6 ? SetRole::kMac6 : SetRole::kMac4)];
      // Only a mac set with room left proves anything: with size 4 and 3 elements a missing
      // address had no mac to record, with 4 elements it may just not have fitted. A set that was
      // not listed has size 0 and so reports nobody.
      if (host.out > 0 && macElements[g][v6] < size) {
        generation.withoutEthernet.push_back(host.host);
      }
    }
  }
  counting.other.host = "other";
  for (const NftNamedCounter& counter : listing.counters) {
    bool known = false;
    // Counters with other names are passed over, so they cannot add to the "other" line.
    for (const char* name : kOtherCounters) {
      known = known || counter.name == name;
    }
    if (!known) {
      continue;
    }
    Bytes& direction = isUploadCounter(counter.name) ? counting.other.out : counting.other.in;
    direction = addBytes(
        direction,
        static_cast<Bytes>(std::min<unsigned long long>(
            counter.bytes, static_cast<unsigned long long>(std::numeric_limits<Bytes>::max()))));
  }
  return counting;
}

// With failuresMatter false, a failure up to and including the parsing is silent and returns the
// probe as it was constructed, just as when nft or the table is absent. With it true, each failure
// prints a line and sets kFailed.
CountingProbe listAutomaticCounting(bool failuresMatter) {
  CountingProbe probe;
  if (!isOnChildPath("nft")) {
    return probe;
  }
  const std::vector<std::string> argv = nftListTableCommand();
  const std::string text = joinCommand(argv);
  std::unique_ptr<CommandPipe> pipe = CommandPipe::program(argv, ErrorOutput::kCapture);
  if (!pipe) {
    if (failuresMatter) {
      sayFailure("Can't open pipe for get stats command [%s]\n", text.c_str());
      probe.state = CountingState::kFailed;
    }
    return probe;
  }
  std::string output;
  const bool whole = pipe->readOutput(output, kLongestCountingListing);
  const int status = pipe->close();
  const std::string errors = pipe->errorText();
  const auto failed = [&](const std::string& what) {
    if (failuresMatter) {
      sayFailed("the get stats command [" + text + "] " + what + "; its standard error: \"" +
                asOneLine(errors) + "\"");
      probe.state = CountingState::kFailed;
    }
    return probe;
  };
  if (!exitedCleanly(status)) {
    // nft's word for a table that is not there: nothing was set up, which is no failure here.
    if (errors.find("No such file or directory") != std::string::npos) {
      return probe;
    }
    return failed("failed with " + describeWaitStatus(status));
  }
  if (!whole) {
    return failed("printed more than " + std::to_string(kLongestCountingListing) + " bytes");
  }
  NftCountingListing parsed;
  std::string error;
  if (!parseNftCountingListing(output, parsed, &error, kNftCountChain)) {
    return failed("printed " + error);
  }
  // The table can exist without the count chain; that counts as not set up, not as a failure.
  if (!parsed.countChain) {
    return probe;
  }
  // From here the table is the automatic counting's: a failure always matters.
  sayLine("Executing get stats command [%s]\n", text.c_str());
  std::optional<CountingListing> counting = countingOf(parsed, &error);
  if (!counting) {
    sayFailed(error + ": run vellumtap flags=commandtype=6 to set it up again");
    probe.state = CountingState::kFailed;
    return probe;
  }
  // nft succeeded but may still have written warnings; they are passed on unchanged.
  std::fwrite(errors.data(), 1, errors.size(), stderr);
  probe.state = CountingState::kSetUp;
  probe.listing = std::move(*counting);
  return probe;
}

std::optional<LiveGeneration> listLiveGeneration() {
  if (!isOnChildPath("nft")) {
    return std::nullopt;
  }
  std::vector<std::string> argv = nftListTableCommand();
  // The option goes right after the program name. With -t nft leaves out the set elements, so the
  // listing stays short and only the live generation from countingOf is of use.
  argv.insert(argv.begin() + 1, "-t");
  std::unique_ptr<CommandPipe> pipe = CommandPipe::program(argv, ErrorOutput::kCapture);
  if (!pipe) {
    return std::nullopt;
  }
  std::string output;
  const bool whole = pipe->readOutput(output, kLongestCountingListing);
  // close stands first in the condition so that it runs even when the output was cut off.
  if (!exitedCleanly(pipe->close()) || !whole) {
    return std::nullopt;
  }
  NftCountingListing parsed;
  if (!parseNftCountingListing(output, parsed, nullptr, kNftCountChain) || !parsed.countChain) {
    return std::nullopt;
  }
  const std::optional<CountingListing> counting = countingOf(parsed, nullptr);
  if (!counting) {
    return std::nullopt;
  }
  return counting->live;
}

bool switchGeneration(const LiveGeneration& next) {
  sayLine("Swapping the automatic counting to generation %c from %llu\n",
          generationLetter(next.generation), static_cast<unsigned long long>(next.since));
  return runBatch(nftBatchCommand(switchCommands(next)));
}

bool renewGeneration(Generation generation, const SetSizes& sizes) {
  SetSizes chosen = sizes;
  for (std::uint32_t& size : chosen) {
    // Zero, as countingOf leaves it for an unlisted set, becomes the default size; other sizes are
    // kept.
    size = size == 0 ? kDefaultSetSize : size;
  }
  return runBatch(nftBatchCommand(renewCommands(generation, chosen)));
}
