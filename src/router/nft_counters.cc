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

// The object of that kind ("counter", "chain", "rule") in one entry of the listing's array, when
// it belongs to the program's table; null otherwise.
const nlohmann::json* ownObject(const nlohmann::json& entry, const char* kind) {
  const auto object = entry.is_object() ? entry.find(kind) : entry.end();
  if (object == entry.end() || !object->is_object() || !isString(*object, "family", kNftFamily) ||
      !isString(*object, "table", kNftTable)) {
    return nullptr;
  }
  return &*object;
}

// The array of a listing: {"nftables": [...]}. Parsed without exceptions: a router build may
// have none to spare, and a broken listing is an answer to report, not a crash.
std::optional<nlohmann::json> listingArray(std::string_view json, std::string* error) {
  nlohmann::json document = nlohmann::json::parse(json, nullptr, false);
  const auto objects = document.is_object() ? document.find("nftables") : document.end();
  if (document.is_discarded() || objects == document.end() || !objects->is_array()) {
    if (error != nullptr) {
      *error = "not the JSON listing of nft -j";
    }
    return std::nullopt;
  }
  return std::move(*objects);
}

// The counter names a rule's expressions update: {"counter": "NAME"} refers to a named counter
// ({"counter": {...}} is an anonymous one of the rule's own).
void addCountedNames(const nlohmann::json& rule, std::set<std::string>& counted) {
  const auto expressions = rule.find("expr");
  if (expressions == rule.end() || !expressions->is_array()) {
    return;
  }
  for (const nlohmann::json& expression : *expressions) {
    const auto counter = expression.is_object() ? expression.find("counter") : expression.end();
    if (counter != expression.end() && counter->is_string()) {
      counted.insert(counter->get<std::string>());
    }
  }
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
  const std::optional<nlohmann::json> objects = listingArray(json, error);
  if (!objects) {
    return false;
  }
  int skipped = 0;
  for (const nlohmann::json& object : *objects) {
    const nlohmann::json* counter = ownObject(object, "counter");
    if (counter == nullptr) {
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

bool parseNftTable(std::string_view json, NftTableState& state, std::string* error) {
  const std::optional<nlohmann::json> objects = listingArray(json, error);
  if (!objects) {
    return false;
  }
  state = NftTableState{};
  for (const nlohmann::json& object : *objects) {
    if (const nlohmann::json* chain = ownObject(object, "chain")) {
      if (isString(*chain, "name", kNftChain)) {
        state.chain = true;
        state.hooked = isString(*chain, "hook", "forward");
      }
    } else if (const nlohmann::json* counter = ownObject(object, "counter")) {
      const auto name = counter->find("name");
      if (name != counter->end() && name->is_string()) {
        state.counters.insert(name->get<std::string>());
      }
    } else if (const nlohmann::json* rule = ownObject(object, "rule")) {
      if (isString(*rule, "chain", kNftChain)) {
        addCountedNames(*rule, state.counted);
      }
    }
  }
  return true;
}
