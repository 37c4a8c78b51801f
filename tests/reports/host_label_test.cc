/*
 * Checks the text that buildHostLabel makes of a host and its looked-up name, and the escaping
 * done by htmlEscape. The name service is passed in as a HostLookup, so fixed answers from
 * answer() stand in for it and no test needs a network. The first tests cover which switches
 * choose which form and when a name is asked for; the later ones cover escaping and the limit of
 * 64 characters, which applies to the text before escaping.
 */
#include "reports/host_label.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reports/bandwidth_report.h"

namespace {

// In order, the three values ask for more information, for the name appended as text instead of a
// link title, and for the name alone. The third wins over the other two: kAll gives just the name.
constexpr ipt_display_flags kPlain{0, 0, 0};
constexpr ipt_display_flags kMoreInfo{1, 0, 0};
constexpr ipt_display_flags kAppend{1, 1, 0};
constexpr ipt_display_flags kNameOnly{0, 0, 1};
constexpr ipt_display_flags kAll{1, 1, 1};
constexpr ipt_display_flags kMoreInfoAndNameOnly{1, 0, 1};
// Switches count only at the value 1.
constexpr ipt_display_flags kMoreInfoTwo{2, 0, 0};
// The first switch is on, yet the expected label is the bare address: a third value of 2 does not
// select the name alone, and it also keeps the more-info form from being used.
constexpr ipt_display_flags kNameOnlyTwo{1, 0, 2};

HostLookup answer(std::optional<std::string> name) {
  return [name](const char*) { return name; };
}

const std::optional<std::string> kNoName = std::nullopt;

TEST(HostLabelTest, FollowsTheSwitches) {
  const struct {
    const ipt_display_flags* flags;
    bool html;
    std::optional<std::string> name;
    std::string expected;
  } cases[] = {
      {nullptr, false, "printer.example", "198.51.100.7"},
      {nullptr, true, "printer.example", "198.51.100.7"},
      {&kPlain, false, "printer.example", "198.51.100.7"},
      {&kMoreInfo, false, "printer.example", "198.51.100.7 - printer.example"},
      {&kMoreInfo, true, "printer.example", "<a href='#' title='printer.example'>198.51.100.7</a>"},
      {&kAppend, false, "printer.example", "198.51.100.7 - printer.example"},
      {&kAppend, true, "printer.example", "198.51.100.7 - printer.example"},
      {&kNameOnly, false, "printer.example", "printer.example"},
      {&kNameOnly, true, "printer.example", "printer.example"},
      {&kAll, true, "printer.example", "printer.example"},
      {&kMoreInfoAndNameOnly, false, "printer.example", "printer.example"},
      {&kMoreInfoTwo, false, "printer.example", "198.51.100.7"},
      {&kNameOnlyTwo, false, "printer.example", "198.51.100.7"},
      // No name: the address alone, in every form.
      {&kMoreInfo, false, kNoName, "198.51.100.7"},
      {&kMoreInfo, true, kNoName, "198.51.100.7"},
      {&kAppend, true, kNoName, "198.51.100.7"},
      {&kNameOnly, false, kNoName, "198.51.100.7"},
      {&kNameOnly, true, std::string(), "198.51.100.7"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(buildHostLabel("198.51.100.7", c.flags, c.html, answer(c.name)), c.expected)
        << "html " << c.html << " name " << c.name.value_or("(none)");
  }
}

TEST(HostLabelTest, AsksTheNameServiceOnlyWhenANameIsShown) {
  std::vector<std::string> asked;
  const HostLookup recording = [&](const char* host) -> std::optional<std::string> {
    asked.emplace_back(host);
    return "printer.example";
  };
  buildHostLabel("198.51.100.7", nullptr, false, recording);
  buildHostLabel("198.51.100.7", &kPlain, true, recording);
  EXPECT_TRUE(asked.empty());
  buildHostLabel("198.51.100.7", &kMoreInfo, false, recording);
  buildHostLabel("203.0.113.9", &kNameOnly, true, recording);
  // Comparing the whole vector checks the number and order of lookups as well: one per label, with
  // the host text passed on unchanged.
  EXPECT_EQ(asked, (std::vector<std::string>{"198.51.100.7", "203.0.113.9"}));
}

TEST(HostLabelTest, EscapesOutsideTextButNotTheMarkupInHtml) {
  // The single quotes matter because they also delimit the title attribute. At 27 characters the
  // text just fills the room a link leaves beside this address (64 - 25 - 12), so nothing is cut
  // here.
  const std::string hostile = "<script>alert('x')</script>";
  const std::string escaped = "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;";
  const auto lookup = answer(hostile);
  EXPECT_EQ(buildHostLabel("198.51.100.7", &kMoreInfo, true, lookup),
            "<a href='#' title='" + escaped + "'>198.51.100.7</a>");
  EXPECT_EQ(buildHostLabel("198.51.100.7", &kAppend, true, lookup), "198.51.100.7 - " + escaped);
  EXPECT_EQ(buildHostLabel("198.51.100.7", &kNameOnly, true, lookup), escaped);
  // A host text from a listing is outside text too, also when no name is shown.
  EXPECT_EQ(buildHostLabel("a&b<i>", nullptr, true, lookup), "a&amp;b&lt;i&gt;");
  // Without a name there is no link even with more information on, but the address is still
  // escaped.
  EXPECT_EQ(buildHostLabel("a'b", &kMoreInfo, true, answer(kNoName)), "a&#39;b");
  // The console shows the text as it came.
  EXPECT_EQ(buildHostLabel("198.51.100.7", &kMoreInfo, false, lookup), "198.51.100.7 - " + hostile);
}

TEST(HostLabelTest, LongNameIsShortenedToFitSixtyFourCharacters) {
  const std::string address = "198.51.100.7";
  const std::string longName(100, 'n');
  const auto lookup = answer(longName);
  // The 15 is 12 characters of address plus 3 of separator, which leaves 49 for the name.
  EXPECT_EQ(buildHostLabel(address, &kMoreInfo, false, lookup),
            address + " - " + std::string(64 - 15, 'n'));
  // The link markup takes 25 characters, 19 before the title text and 6 after it, so 27 remain.
  EXPECT_EQ(buildHostLabel(address, &kMoreInfo, true, lookup),
            "<a href='#' title='" + std::string(64 - 25 - 12, 'n') + "'>" + address + "</a>");
  EXPECT_EQ(buildHostLabel(address, &kNameOnly, false, lookup), std::string(64, 'n'));
  // Entities do not count: 64 ampersands as the reader sees them.
  std::string escaped64;
  for (int i = 0; i < 64; ++i) {
    escaped64 += "&amp;";
  }
  // The result is 320 characters long, 64 times 5. A cut made after escaping would shorten the
  // name far more and could split an entity.
  EXPECT_EQ(buildHostLabel(address, &kNameOnly, true, answer(std::string(100, '&'))), escaped64);
}

TEST(HostLabelTest, EveryNameLengthKeepsAddressAndMarkupWhole) {
  const std::string address = "203.0.113.255/32";
  // The address has 16 characters, so a name is cut from 46 on in the console form (64 - 19 = 45),
  // from 24 on in the link (64 - 41 = 23) and from 65 on when shown alone. The range passes all
  // three limits.
  for (std::size_t length = 1; length <= 120; ++length) {
    const std::string name(length, 'h');
    const auto lookup = answer(name);
    const std::string console = buildHostLabel(address, &kMoreInfo, false, lookup);
    EXPECT_LE(console.size(), 64u) << length;
    EXPECT_EQ(console.substr(0, address.size() + 3), address + " - ") << length;
    EXPECT_EQ(console.size(), std::min<std::size_t>(64, address.size() + 3 + length)) << length;

    const std::string link = buildHostLabel(address, &kMoreInfo, true, lookup);
    EXPECT_LE(link.size(), 64u) << length;
    EXPECT_TRUE(link.ends_with("'>" + address + "</a>")) << link;
    EXPECT_TRUE(link.starts_with("<a href='#' title='h")) << link;

    EXPECT_EQ(buildHostLabel(address, &kNameOnly, false, lookup).size(),
              std::min<std::size_t>(64, length));
  }
}

TEST(HostLabelTest, ShorteningNeverSplitsAMultiByteCharacter) {
  std::string name;
  for (int i = 0; i < 40; ++i) {
    name += "\xc3\xa9";  // two bytes each
  }
  // 49 bytes of room after "198.51.100.7 - ": 24 whole characters, not 24 and a half.
  const std::string label = buildHostLabel("198.51.100.7", &kMoreInfo, false, answer(name));
  // The 24 characters take 48 bytes, so the label ends at 63 bytes, one short of the limit.
  EXPECT_EQ(label, "198.51.100.7 - " + name.substr(0, 48));
}

TEST(HtmlEscapeTest, ReplacesTheFiveSpecialCharacters) {
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"", ""},
      {"printer.example", "printer.example"},
      {"&<>\"'", "&amp;&lt;&gt;&quot;&#39;"},
      {"a&amp;b", "a&amp;amp;b"},  // outside text is raw, so an entity in it is shown as typed
      {"x\"onmouseover=\"y", "x&quot;onmouseover=&quot;y"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(htmlEscape(c.text), c.expected) << c.text;
  }
}

}  // namespace
