/*
 * Decides which line of a report a row belongs to and what that line is called, by host or, when
 * device names are given, by device. A hardware address wins over the host text, and a row with
 * neither address nor ordinary host gets the fixed no-device label.
 */
#include "reports/line_labels.h"

#include "database/usage_queries.h"

namespace {

bool isNoDevice(const UsageRow& row) {
  return row.mac.empty() && row.host == kTrafficWithoutDeviceHost;
}

const std::string& nameIn(const DeviceNames& names, const std::string& mac) {
  static const std::string kNone;
  const auto found = names.find(mac);
  return found != names.end() ? found->second : kNone;
}

}  // namespace

std::string deviceMacText(std::string_view mac) {
  std::string text(mac);
  if (isRandomisedMac(mac)) {
    text += kRandomisedMark;
  }
  return text;
}

std::string LineLabels::keyOf(const UsageRow& row) const {
  if (!byDevice()) {
    return row.host;
  }
  // The two kinds apart: a host text may be anything a listing held.
  return row.mac.empty() ? "address " + row.host : "mac " + row.mac;
}

const std::string& LineLabels::of(const UsageRow& row) {
  if (!byDevice()) {
    return hosts_.of(row.host);
  }
  const std::string key = keyOf(row);
  // Each device label is built once per key. A std::map never moves its entries, so a returned
  // reference stays valid while later rows add more.
  auto found = labels_.find(key);
  if (found == labels_.end()) {
    found = labels_.emplace(key, deviceLabel(row)).first;
  }
  return found->second;
}

std::string LineLabels::deviceLabel(const UsageRow& row) {
  if (isNoDevice(row)) {
    return kNoDeviceLabel;
  }
  if (row.mac.empty()) {
    return hosts_.of(row.host);
  }
  std::string label = deviceMacText(row.mac);
  const std::string& name = nameIn(*devices_, row.mac);
  if (!name.empty()) {
    label += " - " + name;
  }
  // Only this branch escapes: hosts_ was built with the same html flag.
  return html_ ? htmlEscape(label) : label;
}

std::string LineLabels::nameOf(const UsageRow& row) {
  if (isNoDevice(row)) {
    return kNoDeviceLabel;
  }
  if (row.mac.empty()) {
    return hosts_.of(row.host);
  }
  return devices_ != nullptr ? nameIn(*devices_, row.mac) : std::string();
}
