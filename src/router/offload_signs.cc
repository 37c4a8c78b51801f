/*
 * Looks for signs of flow offloading in three kinds of text: an nft listing, an nvram value and
 * OpenWrt's firewall configuration. The listing and the configuration are read line by line with
 * outer blanks removed, the nvram value as a whole.
 */
#include "router/offload_signs.h"

#include <string>

#include "platform/text.h"

namespace {

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

template <typename Each>
void forEachTrimmedLine(std::string_view text, Each each) {
  forEachLine(text, [&](std::string_view line) { each(trimmed(line)); });
}

// The comment is cut before the quotes are looked at: "'1' # on" gives "1". The size check keeps a
// lone quote from serving as both ends.
std::string_view unquoted(std::string_view value) {
  value = trimmed(value.substr(0, value.find('#')));
  if (value.size() >= 2 && (value.front() == '\'' || value.front() == '"') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

}  // namespace

bool nftListsFlowtable(std::string_view listing) {
  bool found = false;
  // Trimming matters because flowtables stand indented inside their table.
  forEachTrimmedLine(
      listing, [&](std::string_view line) { found = found || line.starts_with("flowtable "); });
  return found;
}

bool nvramCtfActive(std::string_view value) {
  // trimmed leaves newlines alone, so the one ending "0\n" must go first.
  while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) {
    value.remove_suffix(1);
  }
  return trimmed(value) == "0";
}

bool openWrtFlowOffloading(std::string_view firewallConfig) {
  bool inDefaults = false;
  bool active = false;
  forEachTrimmedLine(firewallConfig, [&](std::string_view line) {
    if (line.starts_with("config")) {
      // Every config line decides afresh, so options of later sections such as zones are passed
      // over.
      inDefaults = unquoted(line.substr(6)).starts_with("defaults");
      return;
    }
    constexpr std::string_view kOption = "option ";
    if (!inDefaults || !line.starts_with(kOption)) {
      return;
    }
    const std::string_view rest = trimmed(line.substr(kOption.size()));
    const std::size_t blank = rest.find_first_of(" \t");
    const std::string_view name = rest.substr(0, blank);
    // An option without a value leaves blank at npos, where substr would throw; the test before it
    // prevents that. For "flow_offloading '1'" blank is 15 and the value 1.
    if ((name == "flow_offloading" || name == "flow_offloading_hw") &&
        blank != std::string_view::npos && unquoted(rest.substr(blank)) == "1") {
      active = true;
    }
  });
  return active;
}
