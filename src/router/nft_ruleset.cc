/*
 * Turns the JSON that nft -j prints into an NftTableShape, with every rule reduced to one line of
 * text that can be compared with another. parseNftTableShape goes once through the listing's
 * objects and files those of the wanted table under sets, counters or chains. A rule's expressions
 * pass through signatureOf, expressionText and operandText; ruleSignatureOfJson enters at
 * signatureOf too, so both sources give the same text for the same expressions. Missing or oddly
 * typed members become null, empty text or "?" on the way instead of throwing.
 */
#include "router/nft_ruleset.h"

#include <limits>
#include <nlohmann/json.hpp>

#include "router/nft_counters.h"

namespace {

using nlohmann::json;

// Null for a value that is no object as well as for an absent key, so a lookup needs no type check
// first. The pointer leads into the document and is good only while that lives.
const json* member(const json& object, const char* key) {
  if (!object.is_object()) {
    return nullptr;
  }
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

std::string text(const json* value) {
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

// "ip saddr", "iifname", "ether saddr . ip6 saddr"; "?" for anything else.
std::string operandText(const json& operand) {
  if (const json* payload = member(operand, "payload")) {
    return text(member(*payload, "protocol")) + " " + text(member(*payload, "field"));
  }
  if (const json* meta = member(operand, "meta")) {
    return text(member(*meta, "key"));
  }
  if (const json* concat = member(operand, "concat"); concat != nullptr && concat->is_array()) {
    std::string joined;
    // Parts are read by recursion: payloads ether saddr and ip saddr give "ether saddr . ip
    // saddr".
    for (const json& part : *concat) {
      joined += (joined.empty() ? "" : " . ") + operandText(part);
    }
    return joined;
  }
  // Set references such as "@up4_a" arrive as plain strings and are kept as they are.
  if (operand.is_string()) {
    return operand.get<std::string>();
  }
  return "?";
}

bool holdsCounter(const json* statements) {
  if (statements == nullptr || !statements->is_array()) {
    return false;
  }
  for (const json& statement : *statements) {
    if (member(statement, "counter") != nullptr) {
      return true;
    }
  }
  return false;
}

// The kind of an expression is the key it holds. An update of up4_a by ip saddr with a counter
// statement gives "update @up4_a { ip saddr counter }".
std::string expressionText(const json& expression) {
  if (const json* set = member(expression, "set")) {
    const json* element = member(*set, "elem");
    return text(member(*set, "op")) + " " + text(member(*set, "set")) + " { " +
           (element != nullptr ? operandText(*element) : "?") +
           (holdsCounter(member(*set, "stmt")) ? " counter" : "") + " }";
  }
  if (const json* match = member(expression, "match")) {
    const json* left = member(*match, "left");
    const json* right = member(*match, "right");
    std::string op = text(member(*match, "op"));
    // A lookup may be listed as "in" or "=="; one spelling keeps the signatures equal. "!=" passes
    // unchanged.
    if (op == "in") {
      op = "==";
    }
    return (left != nullptr ? operandText(*left) : "?") + " " + op + " " +
           (right != nullptr ? operandText(*right) : "?");
  }
  if (const json* counter = member(expression, "counter")) {
    // A named counter is listed as a string, an anonymous one as an object with its figures. The
    // figures are left out, or the signature would change with the traffic.
    return counter->is_string() ? "counter name " + counter->get<std::string>() : "counter";
  }
  if (const json* jump = member(expression, "jump")) {
    return "jump " + text(member(*jump, "target"));
  }
  return "?";
}

// An unknown expression leaves a "?" in its place rather than vanishing, so a rule with something
// extra cannot look like one without it. An empty array gives an empty signature.
std::string signatureOf(const json* expressions) {
  if (expressions == nullptr || !expressions->is_array()) {
    return "?";
  }
  std::string signature;
  for (const json& expression : *expressions) {
    signature += (signature.empty() ? "" : " ") + expressionText(expression);
  }
  return signature;
}

// A concatenated key type is listed as an array: ["ether_addr", "ipv4_addr"] becomes "ether_addr .
// ipv4_addr".
std::string typeText(const json* type) {
  if (type != nullptr && type->is_array()) {
    std::string joined;
    for (const json& part : *type) {
      joined += (joined.empty() ? "" : " . ") + text(&part);
    }
    return joined;
  }
  return text(type);
}

// The family is compared too, since nft allows tables of the same name in different families.
bool ofTable(const json& object, std::string_view table) {
  return text(member(object, "family")) == kNftFamily && text(member(object, "table")) == table;
}

void addSet(const json& set, NftTableShape& table) {
  NftSetShape& shape = table.sets[text(member(set, "name"))];
  shape.type = typeText(member(set, "type"));
  // An absent size leaves 0; one beyond 32 bits is held at 4294967295 instead of wrapping to a
  // small number.
  if (const json* size = member(set, "size"); size != nullptr && size->is_number_unsigned()) {
    shape.size = static_cast<std::uint32_t>(std::min<unsigned long long>(
        size->get<unsigned long long>(), std::numeric_limits<std::uint32_t>::max()));
  }
  if (const json* elements = member(set, "elem"); elements != nullptr && elements->is_array()) {
    // Counts elements of every form, so this can exceed the number of keys, which takes in plain
    // strings alone.
    shape.elements = elements->size();
    for (const json& element : *elements) {
      if (element.is_string()) {
        shape.keys.push_back(element.get<std::string>());
      }
    }
  }
}

}  // namespace

bool parseNftTableShape(std::string_view listing, NftTableShape& table, std::string* error,
                        std::string_view tableName) {
  // With exceptions off, bad JSON comes back as a discarded value, on which member gives null.
  const json document = json::parse(listing, nullptr, false);
  const json* objects = member(document, "nftables");
  if (document.is_discarded() || objects == nullptr || !objects->is_array()) {
    if (error != nullptr) {
      *error = "not the JSON listing of nft -j";
    }
    return false;
  }
  // Cleared after the checks, so a failed parse leaves the caller's table as it was.
  table = NftTableShape{};
  for (const json& entry : *objects) {
    if (const json* own = member(entry, "table")) {
      // A table object carries its own name under "name", not "table", so ofTable does not fit
      // here.
      table.present = table.present || (text(member(*own, "family")) == kNftFamily &&
                                        text(member(*own, "name")) == tableName);
    } else if (const json* set = member(entry, "set"); set != nullptr && ofTable(*set, tableName)) {
      addSet(*set, table);
    } else if (const json* counter = member(entry, "counter");
               counter != nullptr && ofTable(*counter, tableName)) {
      table.counters.insert(text(member(*counter, "name")));
    } else if (const json* chain = member(entry, "chain");
               chain != nullptr && ofTable(*chain, tableName)) {
      NftChainShape& shape = table.chains[text(member(*chain, "name"))];
      shape.hook = text(member(*chain, "hook"));
      const json* priority = member(*chain, "prio");
      shape.priority =
          priority != nullptr && priority->is_number_integer() ? priority->get<int>() : 0;
    } else if (const json* rule = member(entry, "rule");
               rule != nullptr && ofTable(*rule, tableName)) {
      // Finds the chain's entry or makes it, so a rule is kept even if its chain has not been met
      // yet.
      NftChainShape& shape = table.chains[text(member(*rule, "chain"))];
      shape.rules.push_back(signatureOf(member(*rule, "expr")));
      // Pushed even when empty, so that comments[i] belongs to rules[i].
      shape.comments.push_back(text(member(*rule, "comment")));
    }
  }
  return true;
}

std::string ruleSignatureOfJson(std::string_view ruleExpressionsJson) {
  const json expressions = json::parse(ruleExpressionsJson, nullptr, false);
  // Text that is no JSON takes the null path and gives "?".
  return signatureOf(expressions.is_discarded() ? nullptr : &expressions);
}
