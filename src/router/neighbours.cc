/*
 * Turns the kernel's neighbour listing into pairs of IP address and hardware address.
 * readNeighbours() runs the command and passes its text to parseNeighbours(), which works on text
 * alone and starts nothing. A system without the ip command gives a silent nullopt, while a failed
 * start, a bad exit status, an overlong output or unreadable text first passes through
 * sayUnread(). One malformed entry costs that entry, not the listing.
 */
#include "router/neighbours.h"

#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>

#include "accounting/host_address.h"
#include "platform/command_runner.h"
#include "platform/console.h"
#include "router/firewall.h"
#include "router/hardware_address.h"

namespace {

// A few thousand neighbours list in well under a megabyte; more than this is no such listing.
constexpr std::size_t kLongestListing = 8 * 1024 * 1024;

const std::vector<std::string> kNeighbourCommand = {"ip", "-j", "neigh"};

// The pointer reaches into the entry, so it is good only while the parsed document lives. A
// missing key and a value that is no string both give null.
const std::string* stringAt(const nlohmann::json& entry, const char* key) {
  const auto found = entry.find(key);
  return found != entry.end() && found->is_string() ? &found->get_ref<const std::string&>()
                                                    : nullptr;
}

void sayUnread(const std::string& why) {
  // Flushed first so that messages already buffered appear before this line when both streams end
  // up in the same place.
  std::fflush(messageStream());
  std::fprintf(stderr,
               "vellumtap: cannot read the neighbour table [ip -j neigh]: %s; hardware addresses "
               "come from the static hosts and the DHCP leases\n",
               why.c_str());
}

}  // namespace

std::optional<std::vector<Neighbour>> parseNeighbours(std::string_view json) {
  // Parsed without exceptions, as nft's listings are: a router build may have none to spare.
  const nlohmann::json document = nlohmann::json::parse(json, nullptr, false);
  if (document.is_discarded() || !document.is_array()) {
    return std::nullopt;
  }
  std::vector<Neighbour> neighbours;
  for (const nlohmann::json& entry : document) {
    if (!entry.is_object()) {
      continue;
    }
    const std::string* address = stringAt(entry, "dst");
    const std::string* lladdr = stringAt(entry, "lladdr");
    if (address == nullptr || lladdr == nullptr ||
        (!isIpv4Address(*address) && !isIpv6Address(*address))) {
      continue;
    }
    std::optional<std::string> mac = hardwareAddress(*lladdr);
    if (mac && isDeviceMac(*mac)) {
      neighbours.push_back(Neighbour{canonicalHost(*address), std::move(*mac)});
    }
  }
  return neighbours;
}

std::optional<std::vector<Neighbour>> readNeighbours() {
  if (!isOnChildPath("ip")) {
    return std::nullopt;
  }
  std::unique_ptr<CommandPipe> pipe =
      CommandPipe::program(kNeighbourCommand, ErrorOutput::kCapture);
  if (!pipe) {
    sayUnread("cannot start it");
    return std::nullopt;
  }
  std::string text;
  const bool whole = pipe->readOutput(text, kLongestListing);
  // What is left of an overlong output is read away before close(), so that ip is not left blocked
  // on a full pipe while its exit status is awaited.
  pipe->discardOutput();
  const int status = pipe->close();
  // The status is judged before the text: a run that failed halfway is reported with its own
  // standard error, even if what it printed would parse.
  if (!exitedCleanly(status)) {
    sayUnread("it failed with " + describeWaitStatus(status) + ": \"" +
              asOneLine(pipe->errorText()) + "\"");
    return std::nullopt;
  }
  std::optional<std::vector<Neighbour>> neighbours =
      whole ? parseNeighbours(text) : std::optional<std::vector<Neighbour>>();
  if (!neighbours) {
    sayUnread(whole ? "it printed no JSON listing"
                    : "it printed more than " + std::to_string(kLongestListing) + " bytes");
  }
  return neighbours;
}
