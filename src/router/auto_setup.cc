#include "router/auto_setup.h"

#include <algorithm>
#include <cstdio>

#include "platform/console.h"
#include "router/firewall.h"
#include "router/interfaces.h"
#include "router/nft_commands.h"
#include "router/nft_counters.h"
#include "router/nft_generations.h"
#include "router/nft_ruleset.h"
#include "router/router_commands.h"
#include "router/setup_command.h"

namespace {

// The batch of one set-up in the order nft must take it: objects that only need adding first,
// then the chains whose rules go (before a set they use can be deleted), the sets made anew, the
// chains added and their rules, and the count chain last, once everything it jumps to is there.
struct Batch {
  std::vector<std::string> adds;
  std::vector<std::string> flushes;
  std::vector<std::string> deletes;
  std::vector<std::string> remade;
  std::vector<std::string> rules;
  std::vector<std::string> count;
  std::vector<std::string> added;  // what the line names

  bool empty() const {
    return adds.empty() && flushes.empty() && deletes.empty() && remade.empty() && rules.empty() &&
           count.empty();
  }
  std::vector<std::string> commands() const {
    std::vector<std::string> all;
    for (const std::vector<std::string>* part :
         {&adds, &flushes, &deletes, &remade, &rules, &count}) {
      all.insert(all.end(), part->begin(), part->end());
    }
    return all;
  }
};

std::string joined(const std::vector<std::string>& names, const char* separator) {
  std::string text;
  for (const std::string& name : names) {
    text += (text.empty() ? "" : separator) + name;
  }
  return text;
}

void sayError(const std::string& line) {
  std::fflush(stdout);
  std::fflush(messageStream());
  std::fprintf(stderr, "vellumtap: %s\n", line.c_str());
}

// A listing of the set-up; nullopt after a line when it fails, prints too much or prints no
// listing. *missing (when given) turns nft's "No such file or directory" into an empty listing.
std::optional<NftTableShape> listShape(SetupCommands& commands,
                                       const std::vector<std::string>& argv,
                                       bool* missing = nullptr) {
  const CommandResult result = commands.run(argv, ErrorOutput::kCapture);
  if (!result.started) {
    return std::nullopt;
  }
  if (!exitedCleanly(result.waitStatus)) {
    // nft ends with status 1 for every error; this one means the table is not there.
    if (missing != nullptr &&
        result.errors.find("No such file or directory") != std::string::npos) {
      *missing = true;
      return NftTableShape{};
    }
    reportSetupFailure(argv, result);
    return std::nullopt;
  }
  if (!result.whole) {
    reportOverlongOutput(argv);
    return std::nullopt;
  }
  NftTableShape shape;
  std::string error;
  if (!parseNftTableShape(result.output, shape, &error)) {
    sayError("set-up command [" + joinCommand(argv) + "] printed " + error);
    return std::nullopt;
  }
  return shape;
}

std::vector<std::string> listSetCommand(const std::string& set) {
  return {"nft", "-j", "list", "set", kNftFamily, kNftTable, set};
}

std::optional<LiveGeneration> liveOf(const NftTableShape& shape);

// The table without its counting sets' elements (-t), which full sets would make megabytes long;
// the interface sets are listed on their own, and so is a set of the generation that no jump
// reaches when a new size is asked for, since only an empty one is made anew.
bool readShape(SetupCommands& commands, const AutomaticCountingRequest& request,
               NftTableShape& shape) {
  bool missing = false;
  std::optional<NftTableShape> terse =
      listShape(commands, {"nft", "-j", "-t", "list", "table", kNftFamily, kNftTable}, &missing);
  if (!terse) {
    return false;
  }
  shape = std::move(*terse);
  if (missing || !shape.present) {
    return true;
  }
  std::vector<std::string> listed = {kLanInterfacesSet, kWanInterfacesSet};
  const std::optional<LiveGeneration> live = liveOf(shape);
  for (const SetRole role : kSetRoles) {
    const Generation frozen = otherGeneration(live ? live->generation : Generation::kA);
    const auto found = shape.sets.find(setName(role, frozen));
    if (request.setSize && found != shape.sets.end() && found->second.size != *request.setSize) {
      listed.push_back(found->first);
    }
  }
  for (const std::string& name : listed) {
    if (!shape.sets.contains(name)) {
      continue;
    }
    const std::optional<NftTableShape> one = listShape(commands, listSetCommand(name));
    if (!one || !one->sets.contains(name)) {
      if (one) {
        sayError("set-up command [" + joinCommand(listSetCommand(name)) + "] listed no set " +
                 name);
      }
      return false;
    }
    shape.sets[name] = one->sets.at(name);
  }
  return true;
}

std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

void setInterfaces(const NftTableShape& shape, const char* set,
                   const std::vector<std::string>& wanted, Batch& batch) {
  const auto found = shape.sets.find(set);
  if (found == shape.sets.end()) {
    batch.adds.push_back(addInterfacesSetCommand(kNftTable, set));
  } else if (sorted(found->second.keys) == sorted(wanted)) {
    return;
  } else {
    batch.adds.push_back(std::string("flush set ") + kNftFamily + " " + kNftTable + " " + set);
  }
  batch.adds.push_back(addInterfacesCommand(kNftTable, set, wanted));
  batch.added.push_back(std::string("set ") + set + " [" + joined(wanted, ", ") + "]");
}

bool sameRules(const NftChainShape& chain, const std::vector<CountingRule>& rules,
               const std::string& comment = "") {
  if (chain.rules.size() != rules.size()) {
    return false;
  }
  for (std::size_t i = 0; i < rules.size(); ++i) {
    if (chain.rules[i] != rules[i].signature ||
        (!comment.empty() && chain.comments[i] != comment)) {
      return false;
    }
  }
  return true;
}

// The generation the count chain jumps to, from its rules' comments; nullopt when they name
// none or disagree.
std::optional<LiveGeneration> liveOf(const NftTableShape& shape) {
  const auto count = shape.chains.find(kNftCountChain);
  if (count == shape.chains.end() || count->second.comments.empty()) {
    return std::nullopt;
  }
  std::optional<LiveGeneration> live;
  for (const std::string& comment : count->second.comments) {
    const std::optional<LiveGeneration> named = generationOfComment(comment);
    if (!named || (live && !(*named == *live))) {
      return std::nullopt;
    }
    live = named;
  }
  return live;
}

// One generation's sets and chains: what is missing is added; a set of another type, or of
// another size when one is asked for and the generation can lose nothing, is made anew, and its
// generation's chains refilled.
void setGeneration(const NftTableShape& shape, Generation generation, bool live,
                   const AutomaticCountingRequest& request, Batch& batch) {
  bool refill = false;
  bool kept = false;
  for (const SetRole role : kSetRoles) {
    const std::string name = setName(role, generation);
    const auto found = shape.sets.find(name);
    const std::uint32_t size = request.setSize.value_or(kDefaultSetSize);
    if (found == shape.sets.end()) {
      batch.adds.push_back(addSetCommand(kNftTable, role, generation, size));
      batch.added.push_back("set " + name);
      continue;
    }
    const NftSetShape& set = found->second;
    const bool otherType = set.type != setType(role);
    const bool resize = request.setSize && set.size != *request.setSize;
    if (!otherType && resize && (live || set.elements > 0) && !kept) {
      std::printf(
          "The sets of generation %c keep their size of %u elements until the daily swap "
          "renews them\n",
          generationLetter(generation), set.size);
      kept = true;
    }
    if (otherType || (resize && !live && set.elements == 0)) {
      batch.deletes.push_back(std::string("delete set ") + kNftFamily + " " + kNftTable + " " +
                              name);
      batch.remade.push_back(addSetCommand(kNftTable, role, generation, size));
      batch.added.push_back("set " + name + " (made anew)");
      refill = true;
    }
  }
  for (const bool up : {true, false}) {
    const std::string chain = chainName(up, generation);
    const std::vector<CountingRule> rules = generationRules(up, generation);
    const auto found = shape.chains.find(chain);
    if (found == shape.chains.end()) {
      batch.adds.push_back(addChainCommand(kNftTable, chain));
      batch.added.push_back("chain " + chain);
    } else if (refill || !sameRules(found->second, rules)) {
      batch.flushes.push_back(flushChainCommand(kNftTable, chain));
      batch.added.push_back("the rules of chain " + chain);
    } else {
      continue;
    }
    for (const CountingRule& rule : rules) {
      batch.rules.push_back(addRuleCommand(kNftTable, chain, rule));
    }
  }
}

// The batch that brings the table to the counting between these interfaces; false after a line
// when the table holds a count chain that is not on the forward hook after the filter.
bool plan(const NftTableShape& shape, const CountingInterfaces& interfaces,
          const AutomaticCountingRequest& request, DateValue today, Batch& batch) {
  const std::uint32_t size = request.setSize.value_or(kDefaultSetSize);
  if (!shape.present) {
    const LiveGeneration live{Generation::kA, today};
    batch.adds = wholeCountingCommands(kNftTable, interfaces.lan, interfaces.wan, size, live);
    batch.added.push_back("the automatic counting, " + generationComment(live).substr(10) +
                          ", sets of " + std::to_string(size) + " elements");
    return true;
  }
  setInterfaces(shape, kLanInterfacesSet, interfaces.lan, batch);
  setInterfaces(shape, kWanInterfacesSet, interfaces.wan, batch);
  for (const char* counter : kOtherCounters) {
    if (!shape.counters.contains(counter)) {
      batch.adds.push_back(std::string("add counter ") + kNftFamily + " " + kNftTable + " " +
                           counter);
      batch.added.push_back(std::string("counter ") + counter);
    }
  }
  const LiveGeneration live = liveOf(shape).value_or(LiveGeneration{Generation::kA, today});
  for (const Generation generation : kGenerations) {
    setGeneration(shape, generation, generation == live.generation, request, batch);
  }
  const auto count = shape.chains.find(kNftCountChain);
  if (count == shape.chains.end()) {
    batch.count.push_back(addCountChainCommand(kNftTable));
    batch.added.push_back(std::string("chain ") + kNftCountChain + ", " +
                          generationComment(live).substr(10));
  } else if (count->second.hook != "forward" || count->second.priority != 10) {
    // Jumps from a chain that runs elsewhere would count other traffic, or none, silently.
    sayError(std::string("chain ") + kNftCountChain + " of table " + kNftFamily + " " + kNftTable +
             " is not on the forward hook at priority filter + 10; delete the table "
             "(nft delete table " +
             kNftFamily + " " + kNftTable + ") and run the set-up again");
    return false;
  } else if (!sameRules(count->second, countRules(live), generationComment(live))) {
    batch.count.push_back(flushChainCommand(kNftTable, kNftCountChain));
    batch.added.push_back(std::string("the rules of chain ") + kNftCountChain + ", " +
                          generationComment(live).substr(10));
  } else {
    return true;
  }
  for (const CountingRule& rule : countRules(live)) {
    batch.count.push_back(addRuleCommand(kNftTable, kNftCountChain, rule));
  }
  return true;
}

std::optional<CountingInterfaces> interfacesOf(const AutomaticCountingRequest& request) {
  CountingInterfaces chosen{request.lan, request.wan};
  if (chosen.lan.empty() || chosen.wan.empty()) {
    const std::optional<CountingInterfaces> found = readInterfaces();
    if (!found) {
      return std::nullopt;
    }
    if (chosen.wan.empty()) {
      chosen.wan = found->wan;
    }
    if (chosen.lan.empty()) {
      // A WAN given by hand is never a LAN interface too.
      for (const std::string& name : found->lan) {
        if (std::find(chosen.wan.begin(), chosen.wan.end(), name) == chosen.wan.end()) {
          chosen.lan.push_back(name);
        }
      }
    }
  }
  if (chosen.lan.empty()) {
    sayError(
        "no LAN interface is left once the WAN interfaces are set aside: give them with "
        "flags=lan-interfaces=");
    return std::nullopt;
  }
  return chosen;
}

}  // namespace

bool automaticCountingAvailable(std::string* refusal) {
  if (!isOnChildPath("nft")) {
    *refusal = "nft is not installed";
    return false;
  }
  SetupCommands commands;
  const CommandResult result =
      commands.run(nftBatchCommand(wholeCountingCommands(kNftTrialTable, {"lo"}, {"lo"}, 1,
                                                         LiveGeneration{Generation::kA, 20000101}),
                                   true),
                   ErrorOutput::kCapture);
  if (result.started && exitedCleanly(result.waitStatus)) {
    return true;
  }
  *refusal = asOneLine(result.errors.empty() ? result.output : result.errors);
  return false;
}

bool setUpAutomaticCounting(const AutomaticCountingRequest& request, DateValue today) {
  const std::optional<CountingInterfaces> interfaces = interfacesOf(request);
  if (!interfaces) {
    return false;
  }
  std::printf("Automatic counting between LAN interfaces [%s] and WAN interfaces [%s]\n",
              joined(interfaces->lan, ", ").c_str(), joined(interfaces->wan, ", ").c_str());
  SetupCommands commands;
  NftTableShape shape;
  Batch batch;
  if (!readShape(commands, request, shape) || !plan(shape, *interfaces, request, today, batch)) {
    return false;
  }
  if (batch.empty()) {
    return true;
  }
  std::printf("Adding to table %s %s: %s\n", kNftFamily, kNftTable,
              joined(batch.added, ", ").c_str());
  std::fflush(stdout);
  return commands.runChecked(nftBatchCommand(batch.commands()));
}
