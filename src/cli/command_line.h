#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The arguments of one run, read through the parameter helpers, with the refusals that every
// command shares. A refusal prints one line on standard error, starting "vellumtap: ", and ends
// the run with the reader's failure status (ExitRequest).
class CommandLine {
 public:
  CommandLine(int argc, char** argv, int failureStatus = 1)
      : argc_(argc), argv_(argv), failureStatus_(failureStatus) {}

  // A switch or flag is present (first match, letter case aside, by prefix).
  bool has(const char* flag) const;
  // The flag's value; when the flag is absent, the whole argument at fallback (-1: none) unless
  // that argument is itself a flag; nullopt when neither. Values over 1023 characters are
  // refused.
  std::optional<std::string> value(const char* flag, int fallback = -1) const;
  // value() split at commas; items as written, empty ones kept; no items when absent or empty.
  std::vector<std::string> list(const char* flag, int fallback = -1) const;

  // Refuses the first argument that looks like a flag ("flags=..." or "--...") and matches no
  // known flag, naming the known flag nearest to it.
  void refuseUnknownFlags() const;

  [[noreturn]] void refuse(const char* format, ...) const __attribute__((format(printf, 2, 3)));

  int argc() const { return argc_; }
  char** argv() const { return argv_; }

 private:
  bool isFlagArgument(int index) const;

  int argc_;
  char** argv_;
  int failureStatus_;
};

// The known flag closest to text by edit distance, letter case aside.
std::string nearestKnownFlag(std::string_view text);

// A whole decimal integer (optional sign), saturated to the int range; nullopt for anything else.
std::optional<int> wholeNumber(std::string_view text);
