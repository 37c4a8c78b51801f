#include "metrics/exposition.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include "accounting/host_address.h"
#include "database/usage_queries.h"
#include "platform/text.h"
#include "reports/line_labels.h"

namespace {

// The length of the valid UTF-8 sequence at the start of text, or 0. Overlong forms, surrogates
// and code points above U+10FFFF are invalid, as the scrapers' decoders have them.
std::size_t utf8SequenceLength(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) {
    return 1;
  }
  std::size_t length = 0;
  unsigned low = 0x80;  // the second byte's bounds, which rule out the invalid ranges
  unsigned high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    low = lead == 0xE0 ? 0xA0 : 0x80;
    high = lead == 0xED ? 0x9F : 0xBF;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    low = lead == 0xF0 ? 0x90 : 0x80;
    high = lead == 0xF4 ? 0x8F : 0xBF;
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) {
    return 0;
  }
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) {
      return 0;
    }
  }
  return length;
}

void family(std::string& out, const char* name, const char* type, const char* help) {
  out += "# HELP ";
  out += name;
  out += ' ';
  out += help;
  out += "\n# TYPE ";
  out += name;
  out += ' ';
  out += type;
  out += '\n';
}

void sample(std::string& out, const char* name, const std::string& labels, double value) {
  out += name;
  if (!labels.empty()) {
    out += '{';
    out += labels;
    out += '}';
  }
  out += ' ';
  out += sampleValue(value);
  out += '\n';
}

std::string lowerCase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    c = asciiLower(c);
  }
  return lower;
}

// The hardware address whose series a host's bytes add to: '' for none.
std::string deviceOf(const MetricsSnapshot& snapshot, const std::string& host) {
  if (host == kTrafficWithoutDeviceHost) {
    return "";
  }
  const auto found = snapshot.deviceOfAddress.find(lowerCase(host));
  if (found != snapshot.deviceOfAddress.end()) {
    return found->second;
  }
  // Files from before the devices were kept know a static host's device from its entry only.
  const auto fixed = snapshot.staticHosts.find(canonicalHost(host));
  return fixed != snapshot.staticHosts.end() ? lowerCase(fixed->second) : "";
}

}  // namespace

bool hasHostSeries(const std::string& host, const std::map<std::string, std::string>& staticHosts) {
  if (host == kTrafficWithoutDeviceHost) {
    return false;
  }
  return !isIpv6Address(host) || staticHosts.count(canonicalHost(host)) > 0;
}

std::string labelValue(std::string_view text) {
  std::string value;
  value.reserve(text.size());
  while (!text.empty()) {
    const std::size_t length = utf8SequenceLength(text);
    if (length == 0) {
      value += "\xEF\xBF\xBD";
      text.remove_prefix(1);
      continue;
    }
    const char c = text[0];
    if (c == '\\' || c == '"') {
      value += '\\';
      value += c;
    } else if (c == '\n') {
      value += "\\n";
    } else {
      value.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  return value;
}

std::string sampleValue(double value) {
  char text[32];
  // 17 significant digits always read back exactly; fewer are tried first so that a fraction
  // such as 0.1 is not written as 0.10000000000000001.
  for (int precision = 15; precision <= 17; ++precision) {
    std::snprintf(text, sizeof text, "%.*g", precision, value);
    if (std::strtod(text, nullptr) == value) {
      break;
    }
  }
  return text;
}

std::string formatExposition(const MetricsSnapshot& snapshot) {
  std::map<std::string, std::pair<double, double>> bytes;
  std::set<std::string> hosts;  // every host's label, series or not
  std::map<std::string, std::pair<double, double>> deviceBytes;
  for (const HostTotals& host : snapshot.totals) {
    auto& [deviceIn, deviceOut] = deviceBytes[labelValue(deviceOf(snapshot, host.host))];
    deviceIn += host.in;
    deviceOut += host.out;
    if (host.host == kTrafficWithoutDeviceHost) {
      continue;
    }
    hosts.insert(labelValue(host.host));
    if (!hasHostSeries(host.host, snapshot.staticHosts)) {
      continue;
    }
    auto& [in, out] = bytes[labelValue(host.host)];
    in += host.in;
    out += host.out;
  }
  std::map<std::string, long long> lookups;
  for (const auto& [host, count] : snapshot.dnsLookupsToday) {
    lookups[labelValue(host)] += count;
  }

  std::string out;
  out.reserve(800 + bytes.size() * 140 + lookups.size() * 60 + deviceBytes.size() * 220);
  family(out, "vellumtap_host_bytes_total", "counter",
         "Bytes a host received (direction=\"in\") or sent (direction=\"out\") since vellumtap "
         "first counted it.");
  for (const auto& [host, amounts] : bytes) {
    sample(out, "vellumtap_host_bytes_total", "host=\"" + host + "\",direction=\"in\"",
           amounts.first);
    sample(out, "vellumtap_host_bytes_total", "host=\"" + host + "\",direction=\"out\"",
           amounts.second);
  }
  if (snapshot.lastReading) {
    family(out, "vellumtap_last_reading_timestamp_seconds", "gauge",
           "Unix time of the latest reading or import that added to the totals.");
    sample(out, "vellumtap_last_reading_timestamp_seconds", "",
           static_cast<double>(*snapshot.lastReading));
  }
  family(out, "vellumtap_hosts", "gauge", "Hosts that vellumtap has counted traffic for.");
  sample(out, "vellumtap_hosts", "", static_cast<double>(hosts.size()));
  family(out, "vellumtap_dns_lookups", "gauge",
         "Websites a host looked up today, one per website (today's dnsusage rows).");
  for (const auto& [host, count] : lookups) {
    sample(out, "vellumtap_dns_lookups", "host=\"" + host + "\"", static_cast<double>(count));
  }
  family(out, "vellumtap_device_bytes_total", "counter",
         "Bytes a device received (direction=\"in\") or sent (direction=\"out\") on all its "
         "addresses since vellumtap first counted them; mac=\"\" is the traffic without a known "
         "device.");
  for (const auto& [mac, amounts] : deviceBytes) {
    sample(out, "vellumtap_device_bytes_total", "mac=\"" + mac + "\",direction=\"in\"",
           amounts.first);
    sample(out, "vellumtap_device_bytes_total", "mac=\"" + mac + "\",direction=\"out\"",
           amounts.second);
  }
  // Names by label, so that two stored addresses of one label keep one name.
  std::map<std::string, std::string> names;
  for (const auto& [mac, name] : snapshot.deviceNames) {
    names.emplace(labelValue(mac), labelValue(name));
  }
  family(out, "vellumtap_device_info", "gauge",
         "1 for each device of vellumtap_device_bytes_total, with its name (empty for none): the "
         "name is on this series alone, so a new name leaves the byte counters as they are.");
  for (const auto& [mac, amounts] : deviceBytes) {
    const auto found = names.find(mac);
    // mac="" is named as the reports by device name the traffic without a device.
    const std::string name = mac.empty()            ? kNoDeviceLabel
                             : found != names.end() ? found->second
                                                    : "";
    sample(out, "vellumtap_device_info", "mac=\"" + mac + "\",name=\"" + name + "\"", 1);
  }
  return out;
}
