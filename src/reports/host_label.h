#pragma once

#include <cstddef>
#include <string>
#include <string_view>

struct ipt_display_flags;

inline constexpr std::size_t kHostLabelSize = 65;  // 64 characters and the terminator

// The host label rule shared by the bandwidth and DNS reports. When the lookup yields no name the
// address stands in for it. A label longer than 64 characters is shortened in the looked-up name
// only. In HTML every outside value is escaped; the fixed markup is not, and entities do not
// count against the 64.
std::string buildHostLabel(std::string_view address, const ipt_display_flags* flags, bool html);

// & < > " ' as entities.
std::string htmlEscape(std::string_view text);
