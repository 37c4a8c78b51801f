#pragma once

#include <optional>
#include <string>
#include <vector>

// The entry names of a directory, in the order the platform gives; nullopt when it cannot be
// opened (errno tells why).
std::optional<std::vector<std::string>> listDirectory(const char* path);
