#pragma once

#include <cstddef>
#include <string_view>

// A name that can go into an nft command: 1 to 15 characters (IFNAMSIZ less its NUL) of letters,
// digits, '_', '.', '@' and '-'. Inline, so that the command line checks names without linking
// anything that runs a command.
inline bool isInterfaceName(std::string_view name) {
  constexpr std::size_t kLongestInterfaceName = 15;
  return !name.empty() && name.size() <= kLongestInterfaceName &&
         name.find_first_not_of(
             "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_.@-") ==
             std::string_view::npos;
}
