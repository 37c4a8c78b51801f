/*
 * Decides between iptables and nft, from an explicit request or from what the children's PATH
 * finds, and reads the same choice from a flag's text.
 */
#include "router/firewall.h"

#include <cstdlib>

#include "platform/child_environment.h"
#include "platform/text.h"

bool isOnChildPath(const char* program) {
  return !findOnPath(program, pathWithSystemDirectories(std::getenv("PATH"))).empty();
}

Firewall chooseFirewall(std::optional<Firewall> requested) {
  if (requested) {
    // A request wins without a look at PATH, whether or not that program is installed.
    return *requested;
  }
  // iptables stays the default wherever it is installed; current OpenWrt has only nft.
  return !isOnChildPath("iptables") && isOnChildPath("nft") ? Firewall::kNft : Firewall::kIptables;
}

std::optional<Firewall> firewallOfName(std::string_view name) {
  if (equalsIgnoreCase(name, "iptables")) {
    return Firewall::kIptables;
  }
  if (equalsIgnoreCase(name, "nft")) {
    return Firewall::kNft;
  }
  return std::nullopt;
}
