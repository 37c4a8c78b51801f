#include "router/offload_check.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/command_runner.h"
#include "platform/console.h"
#include "platform/directory.h"
#include "platform/file_text.h"
#include "router/firewall.h"
#include "router/nft_commands.h"
#include "router/offload_signs.h"

namespace {

constexpr std::size_t kLongestAnswer = 1024 * 1024;

// What the program printed when it ran to a clean end; nullopt otherwise.
std::optional<std::string> outputOf(const std::vector<std::string>& argv) {
  if (!isOnChildPath(argv[0].c_str())) {
    return std::nullopt;
  }
  std::unique_ptr<CommandPipe> pipe = CommandPipe::program(argv, ErrorOutput::kCapture);
  if (!pipe) {
    return std::nullopt;
  }
  std::string output;
  // An answer cut at the limit is looked at as far as it goes: every sign is read from the start
  // of a line, so the cut can hide a sign but never make one.
  if (!pipe->readOutput(output, kLongestAnswer)) {
    pipe->discardOutput();
  }
  return exitedCleanly(pipe->close()) ? std::optional<std::string>(output) : std::nullopt;
}

void addSign(std::string& signs, const std::string& sign) {
  signs += signs.empty() ? sign : "; " + sign;
}

}  // namespace

void warnIfOffloading(const SystemFiles& files) {
  std::string signs;
  if (const auto flowtables = outputOf(nftListFlowtablesCommand());
      flowtables && nftListsFlowtable(*flowtables)) {
    addSign(signs, "nft list flowtables shows a flowtable");
  }
  if (const auto ctf = outputOf({"nvram", "get", "ctf_disable"}); ctf && nvramCtfActive(*ctf)) {
    addSign(signs, "nvram ctf_disable is 0");
  }
  std::string firewall;
  if (pathKind(files.openWrtFirewall) == PathKind::kFile &&
      readTextFile(files.openWrtFirewall, firewall, kLongestAnswer, nullptr) &&
      openWrtFlowOffloading(firewall)) {
    addSign(signs, "flow_offloading is on in " + files.openWrtFirewall);
  }
  if (signs.empty()) {
    return;
  }
  std::fflush(stdout);
  std::fflush(messageStream());
  std::fprintf(stderr,
               "vellumtap: warning: flow offloading is active (%s): offloaded connections pass "
               "by the counting rules, so most forwarded traffic goes uncounted; switch "
               "offloading off to count it\n",
               signs.c_str());
}
