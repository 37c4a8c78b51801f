#include "reports/host_label.h"

#include "reports/bandwidth_report.h"
#include "reports/host_lookup.h"

namespace {

constexpr std::size_t kMaxLabel = kHostLabelSize - 1;

// The name gets what the markup and the address leave of the 64 characters: cutting the markup
// would break the page, cutting the address would show another host. A cut never splits a
// UTF-8 sequence, so the shortened name stays valid text.
std::string_view shortenName(std::string_view name, std::size_t fixedLength) {
  const std::size_t room = fixedLength < kMaxLabel ? kMaxLabel - fixedLength : 0;
  if (name.size() <= room) {
    return name;
  }
  std::size_t cut = room;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
    --cut;
  }
  return name.substr(0, cut);
}

// Escaping is applied after shortening, so an entity is never cut in half and the budget counts
// the characters a reader sees.
std::string outside(std::string_view text, bool html) {
  return html ? htmlEscape(text) : std::string(text);
}

std::string combinedLabel(std::string_view address, std::string_view name, bool html, bool append) {
  if (!html || append) {
    constexpr std::string_view kSeparator = " - ";
    const std::string_view shown = shortenName(name, address.size() + kSeparator.size());
    return outside(address, html) + std::string(kSeparator) + outside(shown, html);
  }
  constexpr std::string_view kOpen = "<a href='#' title='";
  constexpr std::string_view kMiddle = "'>";
  constexpr std::string_view kClose = "</a>";
  const std::string_view shown =
      shortenName(name, kOpen.size() + kMiddle.size() + kClose.size() + address.size());
  return std::string(kOpen) + htmlEscape(shown) + std::string(kMiddle) + htmlEscape(address) +
         std::string(kClose);
}

}  // namespace

std::string buildHostLabel(std::string_view address, const ipt_display_flags* flags, bool html) {
  return buildHostLabel(address, flags, html, GetHostNameOrIP);
}

std::string buildHostLabel(std::string_view address, const ipt_display_flags* flags, bool html,
                           const HostLookup& lookup) {
  const bool combined =
      flags != nullptr && flags->bShowAdditionalHostInfo == 1 && flags->bShowHostnameOnly == 0;
  const bool nameOnly = flags != nullptr && flags->bShowHostnameOnly == 1;
  if (!combined && !nameOnly) {
    return outside(address, html);
  }
  const std::optional<std::string> name = lookup(std::string(address).c_str());
  if (!name || name->empty()) {
    return outside(address, html);
  }
  if (nameOnly) {
    return outside(shortenName(*name, 0), html);
  }
  return combinedLabel(address, *name, html, flags->bShowAdditionalHostInfoAppend == 1);
}

const std::string& HostLabels::of(const std::string& host) {
  auto found = labels_.find(host);
  if (found == labels_.end()) {
    found = labels_.emplace(host, buildHostLabel(host, flags_, html_)).first;
  }
  return found->second;
}

std::string htmlEscape(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&#39;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}
