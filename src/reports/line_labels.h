#pragma once

#include <map>
#include <string>
#include <string_view>

#include "database/usage_rows.h"
#include "reports/host_label.h"
#include "router/hardware_address.h"

// How the traffic without a device is named in every report by device.
inline constexpr const char* kNoDeviceLabel = "traffic without a device";
// What follows a randomised hardware address wherever a report by device shows it.
inline constexpr const char* kRandomisedMark = " (randomised)";

// The hardware address as reports by device show it: as stored, followed by kRandomisedMark
// when it is randomised; empty for none.
std::string deviceMacText(std::string_view mac);

// What the lines of one report stand for and how each is named. Per host (no device names): the
// row's host, labelled as buildHostLabel labels it. By device (rows of selectDeviceRows): its
// hardware address, labelled "MAC - NAME" (deviceMacText, and the name when it has one); an
// address without a known device is labelled as per host, and the traffic without a device
// kNoDeviceLabel. In HTML every outside text is escaped.
class LineLabels {
 public:
  LineLabels(const ipt_display_flags* flags, bool html, const DeviceNames* devices = nullptr)
      : hosts_(flags, html), html_(html), devices_(devices) {}

  bool byDevice() const { return devices_ != nullptr; }
  // "host" or "device", as the report's lines say what they are.
  const char* noun() const { return byDevice() ? "device" : "host"; }
  const char* capitalNoun() const { return byDevice() ? "Device" : "Host"; }

  const std::string& of(const UsageRow& row);
  // The name column of an export by device (labels made for plain text): the device's name, for
  // an address without a known device its label, for the traffic without a device
  // kNoDeviceLabel.
  std::string nameOf(const UsageRow& row);
  // Rows with the same key are one line: the host; by device the hardware address, or the
  // address without one.
  std::string keyOf(const UsageRow& row) const;

 private:
  std::string deviceLabel(const UsageRow& row);

  HostLabels hosts_;
  bool html_;
  const DeviceNames* devices_;
  std::map<std::string, std::string> labels_;
};
