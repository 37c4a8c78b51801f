#pragma once

#include <cstddef>
#include <string>

// The whole text of a small file (a configuration file), at most limit bytes. False, with *error
// saying why in a few words (the system's reason, or "longer than N bytes"), when it cannot be
// read whole.
bool readTextFile(const std::string& path, std::string& text, std::size_t limit,
                  std::string* error);

// The lines of a file of any length that begin, after blanks, with prefix, each with its line
// end, in file order. False, with *error set, when it cannot be opened or read to its end.
bool readLinesStartingWith(const std::string& path, const std::string& prefix, std::string& lines,
                           std::string* error);
