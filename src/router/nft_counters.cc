/*
 * Names the per-host counters and reads them back from nft's JSON listings. The first two parsers
 * load the listing as a document and share listingArray() and ownObject(), which reject a text of
 * another shape and filter out objects of other tables. parseNftCountingListing() instead lets
 * CountingHandler follow the parser's events, because a table with large sets would make a large
 * document. The handler gathers one table object at a time in its fields and moves it into the
 * result when the object closes, so its callbacks depend on the depth and the keys recorded so
 * far.
 */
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
  // A top level that is no object gets end() here, so the comparison below covers that case and a
  // missing "nftables" key alike.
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
  // Neither prefix holds a ':', so the replacement touches the address alone.
  std::replace(name.begin(), name.end(), ':', '-');
  return name;
}

// Undoes nftCounterName() and then checks the result, since a table can hold counters named by
// hand: "in.foo-bar" becomes the host "foo:bar", which is no address, and gives nullopt.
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
  // nft may hold an address in another spelling than the accounts do; the canonical form makes
  // both the same key.
  counter.host = canonicalHost(counter.host);
  return counter;
}

// Appends to counters without clearing it, so a caller that wants one listing's counters passes an
// empty vector. The count of passed-over entries covers counters of the program's table whose name
// or byte count cannot be read; objects of other tables or kinds do not raise it.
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
    // The unsigned test turns away negative and fractional numbers as well as text, so the
    // conversion below cannot wrap round.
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
  // Reset only after the text has proved to be a listing: on failure the caller's state stays as
  // it was.
  state = NftTableState{};
  for (const nlohmann::json& object : *objects) {
    if (const nlohmann::json* chain = ownObject(object, "chain")) {
      if (isString(*chain, "name", kNftChain)) {
        state.chain = true;
        // A chain without a hook has no "hook" key and reads as false here, which tells a plain
        // chain that sees no packets by itself from a base chain.
        state.hooked = isString(*chain, "hook", "forward");
      }
    } else if (const nlohmann::json* counter = ownObject(object, "counter")) {
      const auto name = counter->find("name");
      if (name != counter->end() && name->is_string()) {
        state.counters.insert(name->get<std::string>());
      }
    } else if (const nlohmann::json* rule = ownObject(object, "rule")) {
      // Rules of other chains are left out, so a counter found in counters but not in counted is
      // one that no rule of this chain updates.
      if (isString(*rule, "chain", kNftChain)) {
        addCountedNames(*rule, state.counted);
      }
    }
  }
  return true;
}

namespace {

// Follows the listing's nesting by depth (the containers open around the current value) and the
// key the value sits under at each depth:
//   1 {"nftables": 2 [ 3 {"set": 4 {"name": ..., "size": ..., "elem": 5 [ 6 {"elem": 7 {"val":
//   ADDRESS or 8 {"concat": 9 [MAC, ADDRESS]}, "counter": 8 {"bytes": B}}} ]}} ]}
// and 3 {"counter": 4 {"name": ..., "bytes": B}}, 3 {"chain": 4 {"name": ...}} or 3 {"rule": 4
// {"chain": ..., "comment": ...}}.
class CountingHandler : public nlohmann::json_sax<nlohmann::json> {
 public:
  // Keeps a reference and a view, not copies: the listing and the text of countChain must outlive
  // the handler.
  CountingHandler(NftCountingListing& listing, std::string_view countChain)
      : listing_(listing), countChain_(countChain) {}

  bool sawListing() const { return sawListing_; }

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }  // negative: no counter
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  // Returning false stops the parse and makes sax_parse() return false, so no exception is thrown
  // for broken JSON.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

  bool number_unsigned(number_unsigned_t value) override {
    if (depth_ == 4 && keyAt(4) == "size") {
      size_ = value;
    } else if (depth_ == 4 && keyAt(4) == "bytes") {
      bytes_ = value;
      // bytes_ keeps its value from one object to the next; this flag is what says that the
      // current object listed a count of its own.
      hasBytes_ = true;
    } else if (depth_ == 8 && inElements() && keyAt(7) == "counter" && keyAt(8) == "bytes") {
      element_.bytes = value;
      elementCounted_ = true;
    }
    return true;
  }

  // Values are moved out of the parser's buffer, which it hands over for that purpose. In a
  // concatenated key the first string goes to mac and a later one to address, so [MAC, ADDRESS]
  // fills both, and part_ is the only thing that tells them apart.
  bool string(string_t& value) override {
    if (depth_ == 4) {
      const std::string_view key = keyAt(4);
      if (key == "family") {
        // Family and table are combined with "and", so their order in the object does not matter
        // and a later match cannot undo an earlier mismatch.
        ours_ = ours_ && value == kNftFamily;
      } else if (key == "table") {
        ours_ = ours_ && value == kNftTable;
      } else if (key == "name" || (kind_ == Kind::kRule && key == "chain")) {
        name_ = std::move(value);
      } else if (kind_ == Kind::kRule && key == "comment") {
        comment_ = std::move(value);
      }
    } else if (depth_ == 7 && inElements() && keyAt(7) == "val") {
      element_.address = std::move(value);
    } else if (depth_ == 9 && inElements() && keyAt(7) == "val" && keyAt(8) == "concat") {
      (part_++ == 0 ? element_.mac : element_.address) = std::move(value);
    }
    return true;
  }

  // open() runs first, so depth_ is already that of the new object, while the key that names it
  // sits one level up: an object at depth 4 finds its kind under keyAt(3).
  bool start_object(std::size_t) override {
    open();
    if (depth_ == 4) {
      const std::string_view kind = keyAt(3);
      kind_ = kind == "set"       ? Kind::kSet
              : kind == "counter" ? Kind::kCounter
              : kind == "chain"   ? Kind::kChain
              : kind == "rule"    ? Kind::kRule
                                  : Kind::kOther;
      // Assumed to be the program's own until a family or table says otherwise. An object with
      // neither key, such as nft's metainfo, stays so but has the kind kOther and leaves nothing
      // behind.
      ours_ = true;
      name_.clear();
      comment_.clear();
      size_ = 0;
      hasBytes_ = false;
      // Dropped here because the elements of another table's set are gathered too and never handed
      // over by finishObject().
      elements_.clear();
    } else if (depth_ == 6 && inElements()) {
      element_ = NftElement{};
      elementCounted_ = false;
      part_ = 0;
    }
    return true;
  }

  bool end_object() override {
    // depth_ still counts the object being closed, because it is lowered at the end; lowering it
    // first would shift both tests by one level.
    if (depth_ == 6 && inElements()) {
      // A key of another form, such as a prefix object, holds its strings deeper than depth 7 and
      // leaves the address empty, so its element is dropped here.
      if (elementCounted_ && !element_.address.empty()) {
        elements_.push_back(std::move(element_));
      }
    } else if (depth_ == 4 && ours_) {
      finishObject();
    }
    --depth_;
    return true;
  }

  bool start_array(std::size_t) override {
    open();
    if (depth_ == 2 && keyAt(1) == "nftables") {
      // Proves that the text has the shape of nft's listing: "{}" is valid JSON and parses without
      // an error, but never gets here.
      sawListing_ = true;
    }
    return true;
  }

  bool end_array() override {
    --depth_;
    return true;
  }

  bool key(string_t& value) override {
    keys_[static_cast<std::size_t>(depth_)] = std::move(value);
    return true;
  }

 private:
  enum class Kind { kOther, kSet, kCounter, kChain, kRule };

  // Each container enters through here, and the end callbacks lower depth_ again. The key slot of
  // the new level is cleared, or a key left from an earlier sibling at the same depth could be
  // taken for one of this container.
  void open() {
    ++depth_;
    if (keys_.size() <= static_cast<std::size_t>(depth_)) {
      keys_.resize(static_cast<std::size_t>(depth_) + 1);
    }
    keys_[static_cast<std::size_t>(depth_)].clear();
  }
  std::string_view keyAt(int depth) const {
    return static_cast<std::size_t>(depth) < keys_.size() ? keys_[static_cast<std::size_t>(depth)]
                                                          : std::string_view();
  }
  bool inElements() const { return kind_ == Kind::kSet && keyAt(4) == "elem"; }

  void finishObject() {
    switch (kind_) {
      case Kind::kSet:
        listing_.sets.push_back(NftSetElements{
            std::move(name_),
            static_cast<std::uint32_t>(std::min<unsigned long long>(size_, 0xffffffffULL)),
            std::move(elements_)});
        // A moved-from vector has no promised content, so it is emptied outright before the next
        // set.
        elements_ = {};
        break;
      case Kind::kCounter:
        if (hasBytes_) {
          listing_.counters.push_back(NftNamedCounter{std::move(name_), bytes_});
        }
        break;
      case Kind::kChain:
        // Joined with the earlier finding, since chains listed after the matching one must not
        // reset it to false.
        listing_.countChain = listing_.countChain || name_ == countChain_;
        break;
      case Kind::kRule:
        if (name_ == countChain_) {
          // Pushed even when empty, so that the comments keep the number and order of the chain's
          // rules.
          listing_.countComments.push_back(std::move(comment_));
        }
        break;
      case Kind::kOther:
        break;
    }
  }

  NftCountingListing& listing_;
  std::string_view countChain_;
  int depth_ = 0;
  std::vector<std::string> keys_;
  bool sawListing_ = false;
  Kind kind_ = Kind::kOther;
  bool ours_ = false;
  std::string name_;  // of a set, counter or chain; a rule's chain
  std::string comment_;
  unsigned long long size_ = 0;
  unsigned long long bytes_ = 0;
  bool hasBytes_ = false;
  std::vector<NftElement> elements_;
  NftElement element_;
  bool elementCounted_ = false;
  int part_ = 0;
};

}  // namespace

// The result is filled while the text is still being read, so an error near the end would leave
// half a listing in it. It is therefore cleared on failure as well as at the start, and a caller
// gets a whole listing or an empty one.
bool parseNftCountingListing(std::string_view json, NftCountingListing& listing, std::string* error,
                             std::string_view countChain) {
  listing = NftCountingListing{};
  CountingHandler handler(listing, countChain);
  if (!nlohmann::json::sax_parse(json, &handler) || !handler.sawListing()) {
    listing = NftCountingListing{};
    if (error != nullptr) {
      *error = "not the JSON listing of nft -j";
    }
    return false;
  }
  return true;
}
