#include "router/live_listing.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "accounting/listing_text.h"
#include "support/capture.h"
#include "support/temp_dir.h"

namespace {

// A user's get command (run through the shell) that prints a listing the test writes.
class LiveListingTest : public ::testing::Test {
 protected:
  std::optional<ListedCounters> read(const std::string& command) {
    FdCapture out(STDOUT_FILENO);
    FdCapture err(STDERR_FILENO);
    std::optional<ListedCounters> counters = readLiveListing(GetCommand{command, true});
    errors_ = err.text();
    output_ = out.text();
    return counters;
  }
  std::string listingFile(const std::string& text) {
    const std::string path = temp_.path() + "/listing.txt";
    std::ofstream(path) << text;
    return path;
  }

  TempDir temp_{"live-listing"};
  std::string output_;
  std::string errors_;
};

// Every host of the listing, however many, in the listing's order, each host's rules summed per
// direction (past the 101st host they were dropped without a word).
TEST_F(LiveListingTest, EveryHostWithItsRulesSummedInListingOrder) {
  for (const int count : {3, 101, 102, 1000}) {
    std::vector<RuleCounters> rules;
    ListedCounters want;
    for (int i = count - 1; i >= 0; --i) {
      const std::string host =
          i % 2 == 0 ? "198.51." + std::to_string(100 + i / 250) + "." + std::to_string(i % 250)
                     : "2001:db8::" + std::to_string(i);
      rules.push_back({host, 1000.0 * i, 10.0 * i});
      rules.push_back({host, 5, 1});  // a second rule per direction
      want.push_back({host, 1000 * i + 5, 10 * i + 1});
    }
    const std::string path = listingFile(listingText(rules));
    const std::optional<ListedCounters> counters = read("cat " + path);
    ASSERT_TRUE(counters.has_value()) << count << errors_;
    EXPECT_EQ(*counters, want) << count;
    EXPECT_EQ(output_, "Executing get stats command [cat " + path + "]\n");
    EXPECT_EQ(errors_, "");
  }
}

// A listing that cannot be read is no reading: one line says which command and why. A line that
// is not a rule row is passed over, named by the command that printed it.
TEST_F(LiveListingTest, FailedListingsAreNoReadingAndOddLinesNameTheCommand) {
  const std::string path = listingFile(listingText({{"198.51.100.10", 300, 30}}) + "stray words\n");
  struct Case {
    std::string command;
    bool read;
    std::string errors;
  } const cases[] = {
      {"cat " + path, true,
       "vellumtap: the get stats command [cat " + path +
           "] line 5 is not a rule row, passed over: [stray words]\n"},
      {"echo oops >&2; exit 3", false,
       "vellumtap: the get stats command [echo oops >&2; exit 3] failed with exit status 3; its "
       "standard error: \"oops\"\n"},
      {"echo no header here", false,
       "vellumtap: the get stats command [echo no header here] printed no column header line "
       "(one holding \"destination\"); its standard error: \"\"\n"},
  };
  for (const Case& c : cases) {
    const std::optional<ListedCounters> counters = read(c.command);
    EXPECT_EQ(counters.has_value(), c.read) << c.command;
    EXPECT_EQ(errors_, c.errors) << c.command;
    if (counters) {
      const ListedCounters want = {{"198.51.100.10", 300, 30}};
      EXPECT_EQ(*counters, want);
    }
  }
}

}  // namespace
