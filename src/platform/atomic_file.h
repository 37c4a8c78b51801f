#pragma once

#include <string>
#include <string_view>

// Replaces the file at path with content so that a reader sees the old file or the new one,
// never a part of either: content goes to a new file beside it, named ".NAME.XXXXXX" (which no
// "*.prom" pattern matches), is flushed to the disk, gets the permissions a new file would have
// under the umask, and is renamed over path. False, with *error set and no temporary file
// left behind, on failure.
bool replaceFileAtomically(const std::string& path, std::string_view content, std::string* error);
