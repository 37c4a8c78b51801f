#include "router/static_hosts.h"

#include <algorithm>

#include "platform/text.h"
#include "router/hardware_address.h"

namespace {

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) {
    return {};
  }
  const std::size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// The firmware lists a device's hardware addresses separated by commas; the first names it.
std::string_view firstItem(std::string_view list) {
  return list.substr(0, list.find(','));
}

void keepIfAddressed(StaticHost host, std::vector<StaticHost>& hosts) {
  if (!host.ipv4.empty() || !host.ipv6.empty()) {
    hosts.push_back(std::move(host));
  }
}

// The firmware's list: entries ended by '>', fields separated by '<'; the first field is the
// hardware address, the second the address and the third the name.
std::vector<StaticHost> nvramHosts(std::string_view text, std::vector<std::string>* refused) {
  std::vector<StaticHost> hosts;
  while (true) {
    const std::size_t end = text.find('>');
    if (end == std::string_view::npos) {
      return hosts;
    }
    const std::string_view entry = text.substr(0, end);
    text.remove_prefix(end + 1);
    const std::size_t first = entry.find('<');
    const std::size_t second = first == std::string_view::npos ? first : entry.find('<', first + 1);
    if (second == std::string_view::npos) {
      continue;
    }
    StaticHost host;
    host.mac = hardwareAddress(firstItem(entry.substr(0, first))).value_or("");
    const std::string_view rest = entry.substr(second + 1);
    host.name = trimmed(rest.substr(0, rest.find('<')));
    const std::string_view address = entry.substr(first + 1, second - first - 1);
    if (isIpv4Address(address)) {
      host.ipv4 = address;
    } else if (isIpv6Address(address)) {
      host.ipv6 = canonicalHost(address);
    } else if (!address.empty() && refused != nullptr) {
      refused->emplace_back(address);
    }
    keepIfAddressed(std::move(host), hosts);
  }
}

// An option's value: quoted with ' or ", or bare up to the next blank or comment.
std::string_view uciValue(std::string_view text) {
  text = trimmed(text);
  if (!text.empty() && (text[0] == '\'' || text[0] == '"')) {
    const std::size_t close = text.find(text[0], 1);
    return text.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
  }
  return text.substr(0, text.find_first_of(" \t#"));
}

// The first word of text and the rest after it.
std::pair<std::string_view, std::string_view> firstWord(std::string_view text) {
  text = trimmed(text);
  const std::size_t blank = text.find_first_of(" \t");
  if (blank == std::string_view::npos) {
    return {text, {}};
  }
  return {text.substr(0, blank), trimmed(text.substr(blank))};
}

std::vector<StaticHost> openWrtHosts(std::string_view text, std::vector<std::string>* refused) {
  std::vector<StaticHost> hosts;
  std::optional<StaticHost> current;
  forEachLine(text, [&](std::string_view line) {
    const auto [keyword, rest] = firstWord(line);
    if (keyword == "config") {
      if (current) {
        keepIfAddressed(std::move(*current), hosts);
      }
      current.reset();
      if (uciValue(firstWord(rest).first) == "host") {
        current.emplace();
      }
      return;
    }
    if (!current || (keyword != "option" && keyword != "list")) {
      return;
    }
    const auto [name, value] = firstWord(rest);
    const std::string_view content = uciValue(value);
    if (name == "ip" && current->ipv4.empty()) {
      if (isIpv4Address(content)) {
        current->ipv4 = content;
      } else if (isIpv6Address(content)) {
        // OpenWrt gives IPv6 hosts a hostid, but an address written here is still the host's.
        if (current->ipv6.empty()) {
          current->ipv6 = canonicalHost(content);
        }
      } else if (!content.empty() && refused != nullptr) {
        refused->emplace_back(content);
      }
    } else if (name == "name" && current->name.empty()) {
      current->name = content;
    } else if (name == "mac" && current->mac.empty()) {
      // One option may hold several addresses, separated by blanks.
      current->mac = hardwareAddress(firstWord(content).first).value_or("");
    }
  });
  if (current) {
    keepIfAddressed(std::move(*current), hosts);
  }
  return hosts;
}

// A dnsmasq field written as an IPv4 address: digits and dots only, as no name, lease time or
// hardware address is.
bool looksLikeIpv4(std::string_view field) {
  return field.find('.') != std::string_view::npos &&
         field.find_first_not_of("0123456789.") == std::string_view::npos;
}

// A zone id ("%eth0") belongs only to an address; a client id or a tag may hold any text.
bool holdsZoneId(std::string_view field) {
  return field.find('%') != std::string_view::npos && !field.starts_with("id:") &&
         !field.starts_with("set:") && !field.starts_with("tag:");
}

// A lease time ("12h", "45m", "3600", "infinite") or the keyword "ignore": no name.
bool isDnsmasqKeyword(std::string_view field) {
  if (field == "infinite" || field == "ignore") {
    return true;
  }
  const std::size_t digits = field.find_first_not_of("0123456789");
  if (digits == 0) {
    return false;
  }
  return digits == std::string_view::npos ||
         (digits + 1 == field.size() &&
          std::string_view("smhdw").find(field[digits]) != std::string_view::npos);
}

// A field that names the host: none of the other kinds. Hardware addresses (wildcards too) hold
// ':', client ids and tags their prefix.
bool isDnsmasqName(std::string_view field) {
  return !field.empty() && field.find_first_of(":*[]%") == std::string_view::npos &&
         !field.starts_with("id:") && !field.starts_with("set:") && !field.starts_with("tag:") &&
         !looksLikeIpv4(field) && !isDnsmasqKeyword(field);
}

// One "dhcp-host=" value: hardware addresses, a client id, tags, addresses, a name and a lease
// time in any order, separated by commas, each told by its form. IPv6 addresses stand in
// brackets.
StaticHost dnsmasqHost(std::string_view value, std::vector<std::string>* refused) {
  StaticHost host;
  const auto refuse = [refused](std::string_view field) {
    if (refused != nullptr) {
      refused->emplace_back(field);
    }
  };
  while (true) {
    const std::size_t comma = value.find(',');
    const std::string_view field = trimmed(value.substr(0, comma));
    if (field.size() > 2 && field.front() == '[' && field.back() == ']') {
      const std::string_view inner = field.substr(1, field.size() - 2);
      if (!isIpv6Address(inner)) {
        refuse(inner);
      } else if (host.ipv6.empty() && !inner.starts_with("::")) {
        // "[::10]" is only the host part, joined to the prefix of a DHCP range at run time.
        host.ipv6 = canonicalHost(inner);
      }
    } else if (looksLikeIpv4(field) || holdsZoneId(field)) {
      if (!isIpv4Address(field)) {
        refuse(field);
      } else if (host.ipv4.empty()) {
        host.ipv4 = field;
      }
    } else if (host.name.empty() && isDnsmasqName(field)) {
      host.name = field;
    } else if (host.mac.empty()) {
      host.mac = hardwareAddress(field).value_or("");
    }
    if (comma == std::string_view::npos) {
      return host;
    }
    value.remove_prefix(comma + 1);
  }
}

std::vector<StaticHost> dnsmasqHosts(std::string_view text, std::vector<std::string>* refused) {
  constexpr std::string_view kOption = "dhcp-host=";
  std::vector<StaticHost> hosts;
  forEachLine(text, [&](std::string_view line) {
    line = trimmed(line);
    if (line.starts_with(kOption)) {
      keepIfAddressed(dnsmasqHost(line.substr(kOption.size()), refused), hosts);
    }
  });
  return hosts;
}

}  // namespace

std::vector<StaticHost> parseStaticHosts(std::string_view text, StaticHostForm form,
                                         std::vector<std::string>* refused) {
  switch (form) {
    case StaticHostForm::kNvram:
      return nvramHosts(text, refused);
    case StaticHostForm::kOpenWrt:
      return openWrtHosts(text, refused);
    case StaticHostForm::kDnsmasq:
      return dnsmasqHosts(text, refused);
  }
  return {};
}

std::optional<StaticHostForm> recogniseStaticHostForm(std::string_view text) {
  std::optional<StaticHostForm> form;
  forEachLine(text, [&](std::string_view line) {
    if (form) {
      return;
    }
    const auto [keyword, rest] = firstWord(line);
    if (keyword == "config" && uciValue(firstWord(rest).first) == "host") {
      form = StaticHostForm::kOpenWrt;
    } else if (trimmed(line).starts_with("dhcp-host=")) {
      form = StaticHostForm::kDnsmasq;
    }
  });
  return form;
}
