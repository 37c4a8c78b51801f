/*
 * Checks how command-line words are matched against flag prefixes, and how the text behind a
 * matched prefix becomes a string, an integer or a list of strings. A test builds an argument
 * vector, calls a lookup, then compares the returned index or count with what was written through
 * the out-parameter. An index of -1 means the flag itself was absent, even when a positional
 * fallback supplied the value. Overlong values end the run by throwing ExitRequest, which exitOf
 * turns into a status and the captured stderr text.
 */
#include "cli/parameters.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "args.h"
#include "cli/exit.h"
#include "support/capture.h"

namespace {

// The argument has to begin with the whole flag, so the test runs one way only: "--helpme" matches
// the help flag, the shorter "--hel" does not. Text in front of the flag, as in
// "xflags=database=a", also prevents a match.
TEST(ParameterMatchTest, PrefixMatchIgnoringCase) {
  struct Case {
    const char* flag;
    const char* argument;
    int expected;
  };
  const Case cases[] = {
      {APP_FLAG_DB, "FLAGS=DATABASE=Usage.db", 1},
      {APP_FLAG_MOREHOSTINFO, "flags=morehostinfo_append", 1},
      {APP_FLAG_IMPORT_LOGFILEDATA, "flags=importdailyonly", 0},
      {APP_FLAG_IMPORT_DAILY_ONLY, "flags=import=x.db", 0},
      {APP_FLAG_HELP, "--helpme", 1},
      {APP_FLAG_HELP, "--HELP", 1},
      {APP_FLAG_HELP, "--hel", 0},
      {APP_FLAG_DB, "xflags=database=a", 0},
      {APP_FLAG_DB, "", 0},
  };
  for (const Case& c : cases) {
    Args args{"prog", c.argument};
    EXPECT_EQ(IsParameterEnabled(c.flag, args.argc(), args.argv()), c.expected)
        << c.flag << " against " << c.argument;
  }
}

// All the words but "x" start with the database flag. The expected index 2 shows both that the
// search skips index 0 and that it stops at the earlier of the two real matches.
TEST(ParameterMatchTest, ProgramNameNeverMatchesAndFirstMatchCounts) {
  Args args{"flags=database=prog", "x", "flags=database=first", "flags=database=second"};
  EXPECT_EQ(GetParameterIndex(APP_FLAG_DB, args.argc(), args.argv()), 2);
  EXPECT_EQ(GetParameterIndex(APP_FLAG_SORTBY, args.argc(), args.argv()), -1);
  Args alone{"flags=database=prog"};
  EXPECT_EQ(IsParameterEnabled(APP_FLAG_DB, alone.argc(), alone.argv()), 0);
}

TEST(CheckForParameterTest, ValueFallbackAndDefaults) {
  struct Case {
    const char* name;
    std::vector<std::string> words;
    int fallback;
    int expectedIndex;
    std::string expectedValue;
  };
  // The fallback is an index into argv, used only when no word carries the flag. It yields the
  // word there unstripped, hence "flags=logfilepath=p" in full. An index past the end, such as 7
  // with five words, gives an empty string.
  const std::vector<Case> cases = {
      {"value keeps its case", {"prog", "FLAGS=DATABASE=Usage.db"}, -1, 1, "Usage.db"},
      {"first of two counts", {"prog", "flags=database=a", "flags=database=b"}, -1, 1, "a"},
      {"empty value still found", {"prog", "x", "flags=database="}, 4, 2, ""},
      {"fallback copies the whole argument",
       {"prog", "3", "x", "y", "flags=logfilepath=p"},
       4,
       -1,
       "flags=logfilepath=p"},
      {"fallback beyond the arguments", {"prog", "a", "b", "c", "d"}, 7, -1, ""},
      {"no fallback", {"prog", "a", "b"}, -1, -1, ""},
      {"flag wins over fallback", {"prog", "a", "flags=database=z"}, 1, 2, "z"},
      {"value of 1023 characters",
       {"prog", "flags=database=" + std::string(1023, 'v')},
       -1,
       1,
       std::string(1023, 'v')},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words = c.words;
    // These pointers refer into words, which must not be resized while argv is in use. No null
    // pointer is appended, so the lookup has to stop at the count it is given.
    std::vector<char*> argv;
    for (std::string& w : words) {
      argv.push_back(w.data());
    }
    // A non-empty start value proves that the buffer is cleared when neither flag nor fallback
    // supplies a text.
    char value[kParameterBufferSize] = "stale default";
    const int index = CheckForParameter(APP_FLAG_DB, static_cast<int>(argv.size()), argv.data(),
                                        value, c.fallback);
    EXPECT_EQ(index, c.expectedIndex) << c.name;
    EXPECT_EQ(value, c.expectedValue) << c.name;
  }
}

// With no buffer there is nothing to copy, so a 5000 character value passes without the length
// refusal and its index 1 is still returned.
TEST(CheckForParameterTest, NullBufferOnlyReportsTheIndex) {
  Args args{"prog", "flags=filterby=" + std::string(5000, 'x')};
  EXPECT_EQ(CheckForParameter(APP_FLAG_FILTERBY, args.argc(), args.argv(), nullptr, 1), 1);
}

// Runs fn and returns the status it ended the run with (or -99 when it returned) and stderr.
template <typename Fn>
std::pair<int, std::string> exitOf(Fn fn) {
  FdCapture err(STDERR_FILENO);
  int status = -99;
  try {
    fn();
  } catch (const ExitRequest& request) {
    status = request.status;
  }
  return {status, err.text()};
}

TEST(CheckForParameterTest, OverLongValuesAreRefusedNamingTheFlag) {
  // One character more than the 1023 accepted in the table above, which makes this the shortest
  // refused value.
  const std::string longValue(1024, 'v');
  {
    Args args{"prog", "flags=database=" + longValue};
    char value[kParameterBufferSize];
    auto [status, err] =
        exitOf([&] { CheckForParameter(APP_FLAG_DB, args.argc(), args.argv(), value, 2); });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err, "vellumtap: the value of flags=database= is longer than 1023 characters\n");
  }
  {
    // No word here carries the flag, so the message has to give the position, 4, as well as the
    // flag it was read for.
    Args args{"prog", "3", "x", "y", longValue};
    char value[kParameterBufferSize];
    auto [status, err] =
        exitOf([&] { CheckForParameter(APP_FLAG_DB, args.argc(), args.argv(), value, 4); });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err,
              "vellumtap: argument 4 (read as flags=database=) is longer than 1023 characters\n");
  }
  {
    // Lists and numbers are bounded by the same rule.
    Args args{"prog", "flags=dnslogfile=" + longValue, "flags=purgeoldrecords=" + longValue};
    // Starts as null and must still be null after the refusal, so a caller that catches the exit
    // has no list to release.
    char** list = nullptr;
    int days = 0;
    EXPECT_EQ(exitOf([&] {
                CheckForParameterAs2DString(APP_FLAG_DNSLOGFILE, args.argc(), args.argv(), &list,
                                            ',', 1024, -1);
              }).first,
              1);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(exitOf([&] {
                CheckForParameterAsInteger(APP_FLAG_PURGE_OLD_RECORDS, args.argc(), args.argv(),
                                           &days, -1);
              }).first,
              1);
  }
}

// Reading skips leading blanks, takes a sign and stops at the first non-digit, so "12days" gives
// 12. Text without a leading number gives 0, yet the flag still counts as found. Numbers too large
// for an int are clamped to its limits instead of wrapping.
TEST(CheckForParameterAsIntegerTest, LeadingNumberSaturated) {
  struct Case {
    std::vector<std::string> words;
    int fallback;
    int expectedIndex;
    int expectedValue;
  };
  const std::vector<Case> cases = {
      {{"prog", "flags=purgeoldrecords=-5"}, -1, 1, -5},
      {{"prog", "flags=purgeoldrecords=12days"}, -1, 1, 12},
      {{"prog", "flags=purgeoldrecords= +7"}, -1, 1, 7},
      {{"prog", "flags=purgeoldrecords="}, -1, 1, 0},
      {{"prog", "flags=purgeoldrecords=abc"}, -1, 1, 0},
      {{"prog", "flags=purgeoldrecords=99999999999"}, -1, 1, INT_MAX},
      {{"prog", "flags=purgeoldrecords=-99999999999"}, -1, 1, INT_MIN},
      {{"prog", "3"}, 1, -1, 3},
      {{"prog", "flags=database=x"}, 1, -1, 0},
      {{"prog", "x"}, -1, -1, 42},  // absent, no fallback: the caller's default stays
      {{"prog"}, 1, -1, 42},        // fallback beyond the arguments
  };
  for (const Case& c : cases) {
    std::vector<std::string> words = c.words;
    std::vector<char*> argv;
    for (std::string& w : words) {
      argv.push_back(w.data());
    }
    // No row expects 42 as a parsed number, so seeing it afterwards means the variable was left
    // alone.
    int value = 42;
    EXPECT_EQ(CheckForParameterAsInteger(APP_FLAG_PURGE_OLD_RECORDS, static_cast<int>(argv.size()),
                                         argv.data(), &value, c.fallback),
              c.expectedIndex)
        << words.back();
    EXPECT_EQ(value, c.expectedValue) << words.back();
  }
}

TEST(CheckForParameterAs2DStringTest, SplitsAtEveryDelimiter) {
  struct Case {
    std::string argument;
    int maxStringLength;
    std::vector<std::string> expected;
  };
  // A list has one item more than it has delimiters: "a,b,,c" has three commas and gives four
  // items, one empty. An empty value is the exception and gives no items. The maximum length
  // includes the terminator, so 5 keeps "abcd".
  const std::vector<Case> cases = {
      {"flags=dnsignorehosts=a,b,,c", 20, {"a", "b", "", "c"}},
      {"flags=dnsignorehosts=a,", 20, {"a", ""}},
      {"flags=dnsignorehosts=,", 20, {"", ""}},
      {"flags=dnsignorehosts= a , b", 20, {" a ", " b"}},
      {"flags=dnsignorehosts=198.51.100.7", 20, {"198.51.100.7"}},
      // Items longer than their buffer are cut to it; the next item is still whole.
      {"flags=dnsignorehosts=abcdefghij,k", 5, {"abcd", "k"}},
      {"flags=dnsignorehosts=" + std::string(1000, 'w') + ",z", 100, {std::string(99, 'w'), "z"}},
      {"flags=dnsignorehosts=", 20, {}},
      {"flags=other=a,b", 20, {}},
  };
  for (const Case& c : cases) {
    Args args{"prog", c.argument};
    // A non-null start pointer shows that a result of zero items really writes null to the list.
    char* stale[1] = {nullptr};
    char** list = stale;  // must be overwritten
    const int count = CheckForParameterAs2DString(APP_FLAG_DNSIGNOREHOSTLIST, args.argc(),
                                                  args.argv(), &list, ',', c.maxStringLength, -1);
    // Must stop the test on a mismatch, because the loop below uses count to index the expected
    // items.
    ASSERT_EQ(count, static_cast<int>(c.expected.size())) << c.argument;
    if (count == 0) {
      EXPECT_EQ(list, nullptr) << c.argument;
      continue;
    }
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(list[i], c.expected[static_cast<std::size_t>(i)]) << c.argument << " item " << i;
    }
    CleanupMemoryFor2DString(&list, count);
    EXPECT_EQ(list, nullptr);
  }
}

// The fallback index 3 selects one word, which is then split like a flag's value. The first
// cleanup sets list to null, so the second call meets a null list with a count of 2 and has to do
// nothing.
TEST(CheckForParameterAs2DStringTest, PositionalFallbackAndHarmlessCleanup) {
  Args args{"prog", "8", "db", "/var/log/messages,/var/log/messages.0"};
  char** list = nullptr;
  const int count = CheckForParameterAs2DString(APP_FLAG_DNSLOGFILE, args.argc(), args.argv(),
                                                &list, ',', 1024, 3);
  ASSERT_EQ(count, 2);
  EXPECT_STREQ(list[1], "/var/log/messages.0");
  CleanupMemoryFor2DString(&list, count);
  CleanupMemoryFor2DString(&list, count);  // twice
  CleanupMemoryFor2DString(nullptr, 3);
  EXPECT_EQ(list, nullptr);
}

}  // namespace
