#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

struct ipt_display_flags;

inline constexpr std::size_t kHostLabelSize = 65;  // 64 characters and the terminator

// Name service for the label: a host text in, its name (or address) out, nullopt when none.
using HostLookup = std::function<std::optional<std::string>(const char*)>;

// The host label rule shared by the bandwidth and DNS reports, asking GetHostNameOrIP. When the
// lookup yields no name the label is the address alone, in every form. A label longer than 64
// characters is shortened in the looked-up name only, never in the markup or the address. In
// HTML every outside value is escaped; the fixed markup is not, and entities do not count
// against the 64.
std::string buildHostLabel(std::string_view address, const ipt_display_flags* flags, bool html);

// The same rule with the name service given (tests, or a caller with its own).
std::string buildHostLabel(std::string_view address, const ipt_display_flags* flags, bool html,
                           const HostLookup& lookup);

// The labels of one report: each host is looked up once, however many rows name it.
class HostLabels {
 public:
  HostLabels(const ipt_display_flags* flags, bool html) : flags_(flags), html_(html) {}
  const std::string& of(const std::string& host);

 private:
  const ipt_display_flags* flags_;
  bool html_;
  std::map<std::string, std::string> labels_;
};

// & < > " ' as entities.
std::string htmlEscape(std::string_view text);
