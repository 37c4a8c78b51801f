/*
 * Turns a chain name and host addresses into iptables calls, and flattens an argument vector for
 * display without quoting, so an argument holding a blank looks like two.
 */
#include "router/router_commands.h"

#include <string_view>

std::string routerCommand(const char* format, const std::string& chainName) {
  // The formats hold exactly one %s; substituting by hand keeps a '%' in a chain name literal.
  const std::string_view text(format);
  const std::size_t at = text.find("%s");
  // A format without %s comes back unchanged and the chain name is dropped.
  if (at == std::string_view::npos) {
    return std::string(text);
  }
  std::string command(text.substr(0, at));
  command += chainName;
  command += text.substr(at + 2);
  return command;
}

std::vector<std::string> incomingRuleCommand(const std::string& chainName,
                                             const std::string& address) {
  // -d matches packets sent to the host, its download; -s below matches those it sends, its
  // upload.
  return {"iptables", "-A", chainName, "-d", address};
}

std::vector<std::string> outgoingRuleCommand(const std::string& chainName,
                                             const std::string& address) {
  return {"iptables", "-A", chainName, "-s", address};
}

std::string joinCommand(const std::vector<std::string>& argv) {
  std::string line;
  for (const std::string& argument : argv) {
    if (!line.empty()) {
      line += ' ';
    }
    line += argument;
  }
  return line;
}
