#include "metrics/exposition.h"

#include <cstdio>
#include <cstdlib>
#include <map>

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

}  // namespace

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
  for (const HostTotals& host : snapshot.totals) {
    auto& [in, out] = bytes[labelValue(host.host)];
    in += host.in;
    out += host.out;
  }
  std::map<std::string, long long> lookups;
  for (const auto& [host, count] : snapshot.dnsLookupsToday) {
    lookups[labelValue(host)] += count;
  }

  std::string out;
  out.reserve(160 + bytes.size() * 140 + lookups.size() * 60);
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
  sample(out, "vellumtap_hosts", "", static_cast<double>(bytes.size()));
  family(out, "vellumtap_dns_lookups", "gauge",
         "Websites a host looked up today, one per website (today's dnsusage rows).");
  for (const auto& [host, count] : lookups) {
    sample(out, "vellumtap_dns_lookups", "host=\"" + host + "\"", static_cast<double>(count));
  }
  return out;
}
