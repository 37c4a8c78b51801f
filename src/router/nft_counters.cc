#include "router/nft_counters.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "accounting/host_address.h"

namespace {

constexpr std::string_view kIncoming = "in.";
constexpr std::string_view kOutgoing = "out.";

bool isString(const nlohmann::json& object, const char* key, std::string_view want) {
  const auto found = object.find(key);
  return found != object.end() && found->is_string() &&
         found->get_ref<const std::string&>() == want;
}

}  // namespace

std::string nftCounterName(std::string_view host, bool incoming) {
  std::string name(incoming ? kIncoming : kOutgoing);
  name += host;
  std::replace(name.begin(), name.end(), ':', '-');
  return name;
}

std::optional<NftCounter> nftCounterOfName(std::string_view name) {
  NftCounter counter;
  if (name.starts_with(kIncoming)) {
    name.remove_prefix(kIncoming.size());
  } else if (name.starts_with(kOutgoing)) {
    name.remove_prefix(kOutgoing.size());
    counter.incoming = false;
  } else {
    return std::nullopt;
  }
  counter.host = name;
  std::replace(counter.host.begin(), counter.host.end(), '-', ':');
  if (!isIpv4Address(counter.host) && !isIpv6Address(counter.host)) {
    return std::nullopt;
  }
  counter.host = canonicalHost(counter.host);
  return counter;
}

bool parseNftCounters(std::string_view json, std::vector<NftCounter>& counters, std::string* error,
                      int* passedOver) {
  // Without exceptions: a router build may have none to spare, and a broken listing is an
  // answer to report, not a crash.
  const nlohmann::json document = nlohmann::json::parse(json, nullptr, false);
  const auto objects = document.is_object() ? document.find("nftables") : document.end();
  if (document.is_discarded() || objects == document.end() || !objects->is_array()) {
    if (error != nullptr) {
      *error = "not the JSON listing of nft -j";
    }
    return false;
  }
  int skipped = 0;
  for (const nlohmann::json& object : *objects) {
    const auto counter = object.is_object() ? object.find("counter") : object.end();
    if (counter == object.end() || !counter->is_object()) {
      continue;
    }
    if (!isString(*counter, "family", kNftFamily) || !isString(*counter, "table", kNftTable)) {
      continue;
    }
    const auto name = counter->find("name");
    const auto bytes = counter->find("bytes");
    std::optional<NftCounter> read;
    if (name != counter->end() && name->is_string()) {
      read = nftCounterOfName(name->get_ref<const std::string&>());
    }
    if (!read || bytes == counter->end() || !bytes->is_number_unsigned()) {
      ++skipped;
      continue;
    }
    read->bytes = bytes->get<unsigned long long>();
    counters.push_back(std::move(*read));
  }
  if (passedOver != nullptr) {
    *passedOver = skipped;
  }
  return true;
}
