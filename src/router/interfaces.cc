/*
 * Works out which interfaces face the WAN and which the LAN from the JSON that three ip commands
 * print. readInterfaces runs the commands and reports failures, while chooseInterfaces does the
 * choosing on plain text and runs nothing. The WAN side is filled first from the default routes,
 * and the LAN side is then taken from the remaining links, so the second step depends on the
 * first. Names unfit for nft commands are dropped last.
 */
#include "router/interfaces.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "platform/console.h"
#include "router/router_commands.h"
#include "router/setup_command.h"

namespace {

using nlohmann::json;

// ip -j prints nothing at all for an empty table in some versions, "[]" in others.
std::optional<json> arrayOf(std::string_view text) {
  // Blank text must be caught before the parse, which would reject it as malformed JSON.
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    return json::array();
  }
  // The last argument turns exceptions off: malformed text comes back as a discarded value, tested
  // below.
  json document = json::parse(text, nullptr, false);
  if (document.is_discarded() || !document.is_array()) {
    return std::nullopt;
  }
  return document;
}

std::string stringOf(const json& object, const char* key) {
  // A missing key, a value that is no string and an element that is no object all give an empty
  // string, which addOnce then drops.
  const auto found = object.is_object() ? object.find(key) : object.end();
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

bool holdsString(const json& object, const char* key, std::string_view want) {
  const auto found = object.is_object() ? object.find(key) : object.end();
  if (found == object.end() || !found->is_array()) {
    return false;
  }
  return std::any_of(found->begin(), found->end(), [&](const json& item) {
    return item.is_string() && item.get_ref<const std::string&>() == want;
  });
}

void addOnce(std::vector<std::string>& names, const std::string& name) {
  if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) {
    names.push_back(name);
  }
}

// The devices a default route leaves by: its own, or each of its next hops'.
void addRouteDevices(const json& routes, std::vector<std::string>& wan) {
  for (const json& route : routes) {
    addOnce(wan, stringOf(route, "dev"));
    // A route with several next hops carries a device in each hop: hops by "wan0" and "wan1" add
    // both names.
    const auto hops = route.is_object() ? route.find("nexthops") : route.end();
    if (hops != route.end() && hops->is_array()) {
      for (const json& hop : *hops) {
        addOnce(wan, stringOf(hop, "dev"));
      }
    }
  }
}

bool holdsLanAddress(const json& link) {
  const auto addresses = link.find("addr_info");
  if (addresses == link.end() || !addresses->is_array()) {
    return false;
  }
  return std::any_of(addresses->begin(), addresses->end(), [](const json& address) {
    const std::string family = stringOf(address, "family");
    // IPv4 counts whatever its scope. A link whose only address is an fe80:: one of scope "link"
    // does not count.
    return family == "inet" || (family == "inet6" && stringOf(address, "scope") != "link" &&
                                stringOf(address, "scope") != "host");
  });
}

// Erases the names that isInterfaceName refuses and keeps the order of the rest. With a null
// refused they are dropped without a record.
void keepValid(std::vector<std::string>& names, std::vector<std::string>* refused) {
  const auto invalid = [&](const std::string& name) {
    if (isInterfaceName(name)) {
      return false;
    }
    if (refused != nullptr) {
      refused->push_back(name);
    }
    return true;
  };
  names.erase(std::remove_if(names.begin(), names.end(), invalid), names.end());
}

void sayError(const std::string& line) {
  // Flushing both streams first keeps the error line behind the messages printed before it.
  std::fflush(stdout);
  std::fflush(messageStream());
  std::fprintf(stderr, "vellumtap: %s\n", line.c_str());
}

}  // namespace

std::optional<CountingInterfaces> chooseInterfaces(std::string_view routes4,
                                                   std::string_view routes6,
                                                   std::string_view addresses,
                                                   std::vector<std::string>* refused,
                                                   std::string* error) {
  const std::optional<json> v4 = arrayOf(routes4);
  const std::optional<json> v6 = arrayOf(routes6);
  const std::optional<json> links = arrayOf(addresses);
  if (!v4 || !v6 || !links) {
    if (error != nullptr) {
      *error = std::string("not the JSON of ip -j ") + (!v4 || !v6 ? "route" : "addr");
    }
    return std::nullopt;
  }
  CountingInterfaces chosen;
  // Both route lists go in before the links are looked at, because the loop leaves out whatever is
  // in chosen.wan. With a default route by eth0, and eth0 and br0 both up with an IPv4 address,
  // the LAN is br0 alone.
  addRouteDevices(*v4, chosen.wan);
  addRouteDevices(*v6, chosen.wan);
  for (const json& link : *links) {
    const std::string name = stringOf(link, "ifname");
    if (!link.is_object() || holdsString(link, "flags", "LOOPBACK") ||
        !holdsString(link, "flags", "UP") || !holdsLanAddress(link) ||
        std::find(chosen.wan.begin(), chosen.wan.end(), name) != chosen.wan.end()) {
      continue;
    }
    addOnce(chosen.lan, name);
  }
  // The names are checked only after the LAN choice. If a refused WAN name were erased earlier,
  // the loop would take that link for a LAN one and the name would be refused twice.
  keepValid(chosen.wan, refused);
  keepValid(chosen.lan, refused);
  return chosen;
}

std::optional<CountingInterfaces> readInterfaces() {
  SetupCommands commands;
  std::string texts[3];
  const std::vector<std::string> argvs[3] = {{"ip", "-j", "route", "show", "default"},
                                             {"ip", "-6", "-j", "route", "show", "default"},
                                             {"ip", "-j", "addr", "show"}};
  for (int i = 0; i < 3; ++i) {
    const CommandResult result = commands.run(argvs[i], ErrorOutput::kCapture);
    if (!result.started) {
      return std::nullopt;
    }
    // A router without IPv6 (ipv6.disable=1) has no IPv6 routes to list: its WAN is the IPv4
    // default route's.
    if (!exitedCleanly(result.waitStatus) && i != 1) {
      reportSetupFailure(argvs[i], result);
      return std::nullopt;
    }
    // After a failed IPv6 listing texts[1] stays empty, which arrayOf reads as a table without
    // routes.
    if (exitedCleanly(result.waitStatus)) {
      texts[i] = result.output;
    }
  }
  std::vector<std::string> refused;
  std::string error;
  std::optional<CountingInterfaces> chosen =
      chooseInterfaces(texts[0], texts[1], texts[2], &refused, &error);
  if (!chosen) {
    sayError("ip printed " + error +
             "; give the interfaces with flags=lan-interfaces= and "
             "flags=wan-interfaces=");
    return std::nullopt;
  }
  // A refused name is no failure in itself; the reading fails only if a side is then left empty.
  for (const std::string& name : refused) {
    sayError("interface [" + name + "] has a name that nft commands cannot take: left out");
  }
  if (chosen->wan.empty() || chosen->lan.empty()) {
    sayError(chosen->wan.empty()
                 ? "no default route names a WAN interface: give it with flags=wan-interfaces="
                 : "no interface but the WAN holds an address: give the LAN interfaces with "
                   "flags=lan-interfaces=");
    return std::nullopt;
  }
  return chosen;
}
