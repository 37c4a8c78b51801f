#include "cli/parameters.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

#include "cli/exit.h"
#include "platform/console.h"
#include "platform/diagnostics.h"
#include "platform/text.h"

namespace {

// One byte of the buffer is kept for the terminator, so 1024 bytes hold 1023 characters.
constexpr std::size_t kLongestValue = kParameterBufferSize - 1;

std::string_view argumentAt(char** argv, int index) {
  const char* text = argv[index];
  return text != nullptr ? std::string_view(text) : std::string_view();
}

// A cut path, command or SQL fragment would open, run or query something other than what the
// user wrote, so an over-long value stops the run before anything is touched.
[[noreturn]] void refuseLongValue(const char* pParameter, int positionalIndex) {
  flushOutput(stdout);
  if (positionalIndex < 0) {
    std::fprintf(stderr, "vellumtap: the value of %s is longer than %zu characters\n", pParameter,
                 kLongestValue);
  } else {
    std::fprintf(stderr, "vellumtap: argument %d (read as %s) is longer than %zu characters\n",
                 positionalIndex, pParameter, kLongestValue);
  }
  endProcess(1);
}

}  // namespace

int IsParameterEnabled(const char* pParam, int argc, char** argv) {
  return GetParameterIndex(pParam, argc, argv) >= 0 ? 1 : 0;
}

int GetParameterIndex(const char* pParam, int argc, char** argv) {
  if (pParam == nullptr || argv == nullptr) {
    return -1;
  }
  for (int i = 1; i < argc; ++i) {
    // Only the beginning is compared and the first hit wins, so flags=morehostinfo also finds an
    // argument flags=morehostinfo_append.
    if (startsWithIgnoreCase(argumentAt(argv, i), pParam)) {
      return i;
    }
  }
  return -1;
}

int CheckForParameter(const char* pParameter, int argc, char** argv, char* setValue,
                      int defaultArgvIndexIfNotFound) {
  if (setValue != nullptr) {
    setValue[0] = '\0';
  }
  const int index = GetParameterIndex(pParameter, argc, argv);
  // Without a buffer the caller learns only the position; the value is not measured and cannot end
  // the run.
  if (setValue == nullptr) {
    return index;
  }
  if (index < 0) {
    if (argv != nullptr && defaultArgvIndexIfNotFound >= 0 && defaultArgvIndexIfNotFound < argc) {
      const std::string_view whole = argumentAt(argv, defaultArgvIndexIfNotFound);
      if (whole.size() > kLongestValue) {
        refuseLongValue(pParameter, defaultArgvIndexIfNotFound);
      }
      copyText(std::span<char>(setValue, kParameterBufferSize), whole);
    }
    // Still -1 after a positional copy; the caller recognises that case by the text in setValue.
    return index;
  }
  // A match means the argument is at least as long as the flag, so substr cannot throw here.
  const std::string_view value = argumentAt(argv, index).substr(std::strlen(pParameter));
  if (value.size() > kLongestValue) {
    refuseLongValue(pParameter, -1);
  }
  copyText(std::span<char>(setValue, kParameterBufferSize), value);
  return index;
}

int CheckForParameterAsInteger(const char* pParameter, int argc, char** argv, int* setValue,
                               int defaultArgvIndexIfNotFound) {
  char buffer[kParameterBufferSize] = "";
  const int index = CheckForParameter(
      pParameter, argc, argv, setValue != nullptr ? buffer : nullptr, defaultArgvIndexIfNotFound);
  // A flag with an empty value still stores a number, while an absent flag without positional text
  // keeps the caller's default.
  if (setValue != nullptr && (index >= 0 || buffer[0] != '\0')) {
    *setValue = leadingInt(buffer);
  }
  return index;
}

int CheckForParameterAs2DString(const char* pParameter, int argc, char** argv, char*** setValue,
                                char listDelimiter, int maxStringLength,
                                int defaultArgvIndexIfNotFound) {
  if (setValue == nullptr) {
    return 0;
  }
  *setValue = nullptr;
  char buffer[kParameterBufferSize] = "";
  CheckForParameter(pParameter, argc, argv, buffer, defaultArgvIndexIfNotFound);
  const std::string_view value(buffer);
  if (value.empty()) {
    return 0;
  }

  // There is one more item than there are delimiters: split at commas, "a,,b" gives 3 items, the
  // middle one empty.
  int itemCount = 1;
  for (char c : value) {
    if (c == listDelimiter) {
      ++itemCount;
    }
  }
  // Every item gets a terminator, whatever width the caller asked for.
  const std::size_t itemSize = maxStringLength > 0 ? static_cast<std::size_t>(maxStringLength) : 1;

  char** items = new (std::nothrow) char*[static_cast<std::size_t>(itemCount)]();
  if (items == nullptr) {
    reportDiagnostic("In [%s] No memory for the list of %s", "CheckForParameterAs2DString",
                     pParameter);
    return 0;
  }
  std::size_t start = 0;
  for (int i = 0; i < itemCount; ++i) {
    items[i] = new (std::nothrow) char[itemSize]();
    if (items[i] == nullptr) {
      // A half-built list must never reach the caller.
      CleanupMemoryFor2DString(&items, i);
      reportDiagnostic("In [%s] No memory for the list of %s", "CheckForParameterAs2DString",
                       pParameter);
      return 0;
    }
    std::size_t end = value.find(listDelimiter, start);
    if (end == std::string_view::npos) {
      end = value.size();
    }
    copyText(std::span<char>(items[i], itemSize), value.substr(start, end - start));
    // Steps over the delimiter. After the last item this lies past the end of the value, but the
    // loop is then finished.
    start = end + 1;
  }
  *setValue = items;
  return itemCount;
}

void CleanupMemoryFor2DString(char*** list, int itemCount) {
  if (list == nullptr || *list == nullptr) {
    return;
  }
  for (int i = 0; i < itemCount; ++i) {
    delete[](*list)[i];
  }
  delete[] * list;
  *list = nullptr;
}
