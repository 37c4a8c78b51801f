#pragma once

#include <optional>
#include <string>
#include <vector>

// The entry names of a directory, in the order the platform gives; nullopt when it cannot be
// opened (errno tells why).
std::optional<std::vector<std::string>> listDirectory(const char* path);

// What a path names, following symbolic links.
enum class PathKind { kMissing, kFile, kDirectory, kOther };
PathKind pathKind(const std::string& path);

// The process may read path (and, for a folder, list it).
bool isReadable(const std::string& path, PathKind kind);
