#pragma once

#include <optional>
#include <string_view>

// The firewall whose counters the program's own commands set up and read.
enum class Firewall { kIptables, kNft };

// The firewall asked for with flags=firewall=; without it, nft when the children's PATH (with
// /usr/sbin and /sbin appended) finds no iptables but finds nft, else iptables.
Firewall chooseFirewall(std::optional<Firewall> requested);

// "iptables" or "nft", as the flag takes it; nullopt for any other text (letter case aside).
std::optional<Firewall> firewallOfName(std::string_view name);

// Whether a program of that name is found on the children's PATH, as a child would find it.
bool isOnChildPath(const char* program);
