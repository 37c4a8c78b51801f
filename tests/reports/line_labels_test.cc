/*
 * Checks the texts that a usage row gets as a line of a report: its label, its bare name and its
 * key. The mark for randomised hardware addresses is tested alone first, then as part of the
 * labels. LineLabels works by device when it is given device names and per host when that pointer
 * is null.
 */
#include "reports/line_labels.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The locally administered bit is the second lowest of the first octet, whatever the case.
TEST(LineLabelsTest, RandomisedHardwareAddressesAreMarked) {
  // The octet 02 is 00000010, da is 11011010 and 0e is 00001110, all with that bit set; 00, 01 and
  // fc (11111100) lack it. Text without two leading hex digits is never marked.
  const std::pair<const char*, bool> cases[] = {
      {"02:00:00:00:01:0a", true},
      {"da:a1:19:00:00:01", true},
      {"DA:A1:19:00:00:01", true},
      {"0e-00-00-00-00-01", true},
      {"00:16:3e:00:00:0b", false},
      {"01:00:5e:00:00:01", false},
      {"fc:00:00:00:00:01", false},
      {"", false},
      {"2", false},
      {"x2:00:00:00:00:01", false},
  };
  for (const auto& [mac, randomised] : cases) {
    EXPECT_EQ(isRandomisedMac(mac), randomised) << mac;
    EXPECT_EQ(deviceMacText(mac), randomised ? std::string(mac) + " (randomised)" : mac) << mac;
  }
}

TEST(LineLabelsTest, EachKindOfLineHasItsLabelNameAndKey) {
  // An empty name gives the same label as an address missing from the map: the bare address, with
  // no dash after it.
  const DeviceNames names = {{"02:00:00:00:01:0a", "Anna's <phone>"}, {"00:16:3e:00:00:0b", ""}};
  const struct {
    UsageRow row;
    const char* console;
    const char* html;
    const char* name;
    const char* key;
  } cases[] = {
      {{"", "2001:db8::10", 1, 1, "02:00:00:00:01:0a"},
       "02:00:00:00:01:0a (randomised) - Anna's <phone>",
       "02:00:00:00:01:0a (randomised) - Anna&#39;s &lt;phone&gt;",
       "Anna's <phone>",
       "mac 02:00:00:00:01:0a"},
      {{"", "198.51.100.11", 1, 1, "00:16:3e:00:00:0b"},
       "00:16:3e:00:00:0b",
       "00:16:3e:00:00:0b",
       "",
       "mac 00:16:3e:00:00:0b"},
      // A hardware address the names do not hold (a reading in between) has no name.
      {{"", "198.51.100.12", 1, 1, "00:16:3e:00:00:0c"},
       "00:16:3e:00:00:0c",
       "00:16:3e:00:00:0c",
       "",
       "mac 00:16:3e:00:00:0c"},
      {{"", "<b>host</b>", 1, 1, ""},
       "<b>host</b>",
       "&lt;b&gt;host&lt;/b&gt;",
       "<b>host</b>",
       "address <b>host</b>"},
      {{"", "other", 1, 1, ""},
       "traffic without a device",
       "traffic without a device",
       "traffic without a device",
       "address other"},
  };
  // The two differ only in the second argument, which turns on HTML escaping of the label.
  LineLabels console(nullptr, false, &names);
  LineLabels html(nullptr, true, &names);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.console);
    EXPECT_EQ(console.of(c.row), c.console);
    EXPECT_EQ(html.of(c.row), c.html);
    EXPECT_EQ(console.nameOf(c.row), c.name);
    // The prefix keeps keys of hardware addresses apart from keys of plain addresses.
    EXPECT_EQ(console.keyOf(c.row), c.key);
  }
  EXPECT_STREQ(console.noun(), "device");
  EXPECT_STREQ(console.capitalNoun(), "Device");
}

// Per host, labels, nouns and keys are the host's, whatever the row's hardware address.
TEST(LineLabelsTest, PerHostLinesAreTheirHosts) {
  LineLabels labels(nullptr, true, nullptr);
  const UsageRow row{"", "<i>198.51.100.10", 1, 1, "02:00:00:00:01:0a"};
  EXPECT_EQ(labels.of(row), "&lt;i&gt;198.51.100.10");
  // The key stays unescaped even where the label is escaped.
  EXPECT_EQ(labels.keyOf(row), "<i>198.51.100.10");
  EXPECT_STREQ(labels.noun(), "host");
  EXPECT_FALSE(labels.byDevice());
}

}  // namespace
