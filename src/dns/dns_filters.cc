/*
 * Decides whether a DNS query is left out of the import, by comparing its host or website with the
 * items of a list until one matches.
 */
#include "dns/dns_filters.h"

#include "platform/text.h"

bool isIgnoredHost(std::string_view source, char* const* list, int count) {
  if (list == nullptr) {
    return false;
  }
  for (int i = 0; i < count; ++i) {
    if (list[i] != nullptr && equalsIgnoreCase(source, list[i])) {
      return true;
    }
  }
  return false;
}

bool isIgnoredWebsite(std::string_view website, char* const* list, int count) {
  if (list == nullptr) {
    return false;
  }
  for (int i = 0; i < count; ++i) {
    if (list[i] == nullptr) {
      continue;
    }
    const std::string_view item(list[i]);
    // For "*.lan" the suffix compared is ".lan": nas.lan matches, plain lan does not.
    const bool matches = item.size() >= 2 && item[0] == '*'
                             ? endsWithIgnoreCase(website, item.substr(1))
                             : equalsIgnoreCase(website, item);
    if (matches) {
      return true;
    }
  }
  return false;
}
