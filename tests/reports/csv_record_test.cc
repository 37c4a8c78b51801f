/*
 * Checks that csvRecord joins fields with commas, ends the record with CRLF, and quotes only a
 * field holding a comma, a quote, a line feed or a carriage return.
 */
#include "reports/csv_record.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CsvRecordTest, QuotesOnlyFieldsThatNeedItAndDoublesQuotes) {
  const struct {
    std::string field;
    std::string expected;
  } cases[] = {
      {"198.51.100.7", "198.51.100.7"},
      {"", ""},
      {" spaced ", " spaced "},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\r", "\"cr\r\""},
      {"=1+1", "=1+1"},  // values stay as they are
      {"<b>&amp;</b>", "<b>&amp;</b>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(csvRecord({c.field, "x"}), c.expected + ",x\r\n") << c.field;
  }
  // With no fields the record is just its line end.
  EXPECT_EQ(csvRecord({}), "\r\n");
}

}  // namespace
