#include "cli/command_line.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "cli/exit.h"
#include "cli/parameters.h"
#include "platform/console.h"
#include "platform/text.h"

namespace {

constexpr std::string_view kFlagStart = "flags=";
constexpr std::string_view kOptionStart = "--";
constexpr int kShownArgumentLength = 80;

// Length of the longest common subsequence, letter case aside. Against a plain edit distance it
// favours the flag a mistyped name was cut from: "importdaly" is nearer "importdailyonly" than
// "import=".
std::size_t commonSubsequence(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1, 0);
  for (const char c : a) {
    std::size_t diagonal = 0;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = asciiLower(c) == asciiLower(b[j - 1]) ? diagonal + 1 : std::max(row[j], row[j - 1]);
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The part of a flag that names it: after "flags=" or "--", up to and including any '='.
std::string_view flagName(std::string_view text) {
  if (startsWithIgnoreCase(text, kFlagStart)) {
    text.remove_prefix(kFlagStart.size());
  } else if (text.starts_with(kOptionStart)) {
    text.remove_prefix(kOptionStart.size());
  }
  const std::size_t equals = text.find('=');
  return equals == std::string_view::npos ? text : text.substr(0, equals + 1);
}

bool isKnownFlag(std::string_view argument) {
  return std::any_of(std::begin(kKnownFlags), std::end(kKnownFlags),
                     [&](const char* flag) { return startsWithIgnoreCase(argument, flag); });
}

}  // namespace

std::string nearestKnownFlag(std::string_view text) {
  const std::string_view name = flagName(text);
  const char* best = kKnownFlags[0];
  double bestScore = -1;
  for (const char* flag : kKnownFlags) {
    const std::string_view known = flagName(flag);
    const double score = 2.0 * static_cast<double>(commonSubsequence(name, known)) /
                         static_cast<double>(name.size() + known.size());
    if (score > bestScore) {
      best = flag;
      bestScore = score;
    }
  }
  return best;
}

std::optional<int> wholeNumber(std::string_view text) {
  std::size_t digitsFrom = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  if (digitsFrom == text.size() ||
      text.find_first_not_of("0123456789", digitsFrom) != std::string_view::npos) {
    return std::nullopt;
  }
  return leadingInt(text);
}

bool CommandLine::has(const char* flag) const {
  return IsParameterEnabled(flag, argc_, argv_) != 0;
}

bool CommandLine::isFlagArgument(int index) const {
  const std::string_view argument(argv_[index] != nullptr ? argv_[index] : "");
  return startsWithIgnoreCase(argument, kFlagStart) || argument.starts_with(kOptionStart);
}

std::optional<std::string> CommandLine::value(const char* flag, int fallback) const {
  // A flag in the fallback's place is read as itself, never as this flag's value: the range of
  // "flags=commandtype=3 flags=database=u.db" is today, not a date named "flags=database=u.db".
  const bool positional = fallback >= 0 && fallback < argc_ && !isFlagArgument(fallback);
  char buffer[kParameterBufferSize];
  try {
    if (CheckForParameter(flag, argc_, argv_, buffer, positional ? fallback : -1) >= 0 ||
        positional) {
      return std::string(buffer);
    }
  } catch (const ExitRequest&) {
    throw ExitRequest{failureStatus_};  // the helper has said why
  }
  return std::nullopt;
}

std::vector<std::string> CommandLine::list(const char* flag, int fallback) const {
  std::vector<std::string> items;
  const std::optional<std::string> text = value(flag, fallback);
  if (!text || text->empty()) {
    return items;
  }
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text->find(',', start);
    items.push_back(text->substr(start, comma - start));
    if (comma == std::string::npos) {
      return items;
    }
    start = comma + 1;
  }
}

void CommandLine::refuseUnknownFlags() const {
  for (int i = 1; i < argc_; ++i) {
    const std::string_view argument(argv_[i] != nullptr ? argv_[i] : "");
    if (isFlagArgument(i) && !isKnownFlag(argument)) {
      const bool cut = argument.size() > kShownArgumentLength;
      refuse("unknown flag [%.*s%s]; did you mean %s?",
             static_cast<int>(cut ? kShownArgumentLength : argument.size()), argument.data(),
             cut ? "..." : "", nearestKnownFlag(argument).c_str());
    }
  }
}

void CommandLine::refuse(const char* format, ...) const {
  flushOutput(stdout);
  std::fputs("vellumtap: ", stderr);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
  endProcess(failureStatus_);
}
