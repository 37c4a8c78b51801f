/*
 * Runs the whole static host set-up against shell scripts placed first on the PATH, and compares
 * its status, its output, the firewall calls it made and the rules those calls left behind. A test
 * writes leases or host files, calls setUp(), then reads out_, err_, calls() and rules(). Rules
 * and logs live in files of a temporary folder and outlast a single run, so a test can run the
 * set-up twice to see what a second pass adds, and loops over cases must reset what an earlier
 * case left.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "router/host_sources.h"
#include "router/router_commands.h"
#include "router/static_dhcp.h"
#include "support/capture.h"

namespace {

// A stand-in for iptables that keeps its rules in a file, one per line as "CHAIN ARGS" ("chain
// NAME" for a chain), logs each call with one bracket per argument, and refuses any call whose
// arguments contain $IPT_FAIL. Only what the set-up uses: -L, -N, -C, -I, -A.
// Installed as ip6tables too, which logs with a leading "6" and keeps its rules in $IPT_RULES.6.
constexpr const char* kIptablesStandIn = R"(#!/bin/sh
if [ "${0##*/}" = ip6tables ]; then IPT_RULES=$IPT_RULES.6; printf 6 >> "$IPT_LOG"; fi
{ for a in "$@"; do printf '[%s]' "$a"; done; echo; } >> "$IPT_LOG"
if [ -n "$IPT_FAIL" ]; then
  case "$*" in *"$IPT_FAIL"*) echo "iptables: Permission denied (you must be root)." >&2; exit 4;; esac
fi
touch "$IPT_RULES"
op=$1; shift
case "$op" in
  -L) grep -qxF "chain $1" "$IPT_RULES" && exit 0
      echo "iptables: No chain/target/match by that name." >&2; exit 1;;
  -N) grep -qxF "chain $1" "$IPT_RULES" && { echo "iptables: Chain already exists." >&2; exit 1; }
      echo "chain $1" >> "$IPT_RULES";;
  -C) grep -qxF "$*" "$IPT_RULES" && exit 0
      echo "iptables: Bad rule (does a matching rule exist in that chain?)." >&2; exit 1;;
  -I) chain=$1; shift 2; echo "$chain $*" >> "$IPT_RULES";;
  -A) echo "$*" >> "$IPT_RULES";;
  *) exit 2;;
esac
)";

// An nft that answers only the offloading look: a flowtable when $NFT_FLOWTABLE is set. Anything
// else is logged and fails, so that the iptables set-up is seen never to call it.
constexpr const char* kNftStandIn = R"(#!/bin/sh
echo "nft $*" >> "$IPT_LOG.nft"
if [ "$*" = "list flowtables" ]; then
  [ -n "$NFT_FLOWTABLE" ] && printf 'table inet fw4 {\n\tflowtable ft {\n\t}\n}\n'
  exit 0
fi
exit 1
)";

// An nft whose table is the JSON file $NFT_TABLE: "-j list table inet vellumtap" prints it, every
// other call is logged and works.
constexpr const char* kNftTableStandIn = R"(#!/bin/sh
if [ "$*" = "-j list table inet vellumtap" ]; then cat "$NFT_TABLE"; exit 0; fi
[ "$*" = "list flowtables" ] || echo "$*" >> "$IPT_LOG.nft"
)";

// Runs the set-up against stand-ins: the firmware's nvram from the test support folder, the
// iptables and ip6tables above and the nft above. Every stand-in is found before the system's
// folders that the children's PATH ends in, so the machine's own firewall is never reached; the
// system files the set-up looks at are the test's own.
class StaticDhcpTest : public ::testing::Test {
 protected:
  // Everything the scripts need reaches them through environment variables, since they run as
  // children of the set-up. The folder is new for each test, so no rule or log carries over from
  // another one.
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/vellumtap-static-dhcp-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    mkdir((dir_ + "/bin").c_str(), 0755);
    mkdir((dir_ + "/nvram").c_str(), 0755);
    mkdir((dir_ + "/etc").c_str(), 0755);
    for (const char* name : {"iptables", "ip6tables"}) {
      writeFile(dir_ + "/bin/" + name, kIptablesStandIn);
      // Without the execute bit the PATH search would pass over the script and go on to the
      // system's folders.
      chmod((dir_ + "/bin/" + name).c_str(), 0755);
    }
    writeFile(dir_ + "/bin/nft", kNftStandIn);
    chmod((dir_ + "/bin/nft").c_str(), 0755);
    // None of these files exists yet. A test that wants one writes it, and a missing file is
    // itself a case the tests rely on.
    files_.openWrtDhcp = dir_ + "/etc/config-dhcp";
    files_.dnsmasqConf = dir_ + "/etc/dnsmasq.conf";
    files_.dnsmasqDir = dir_ + "/etc/dnsmasq.d";
    files_.openWrtFirewall = dir_ + "/etc/config-firewall";
    // Copied into a string before the setenv below, which may invalidate the pointer that getenv
    // returned.
    savedPath_ = std::getenv("PATH");
    // The order matters: the scripts of this test first, then the support folder with nvram, then
    // the system's folders, which the scripts need for grep, cat and touch. VELLUMTAP_SOURCE_DIR
    // must be a string literal, as it is joined to its neighbours at compile time.
    setenv("PATH", (dir_ + "/bin:" VELLUMTAP_SOURCE_DIR "/tests/e2e/support:/usr/bin:/bin").c_str(),
           1);
    setenv("NVRAM_STORE", (dir_ + "/nvram").c_str(), 1);
    setenv("IPT_LOG", (dir_ + "/calls").c_str(), 1);
    setenv("IPT_RULES", (dir_ + "/rules").c_str(), 1);
    // Either variable could be set in the environment the tests were started from, and would
    // change how the scripts answer.
    unsetenv("IPT_FAIL");
    unsetenv("NFT_FLOWTABLE");
    // Host entries that a shell would run create files by relative name. Working inside the folder
    // puts them where the test looks for them.
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }

  void TearDown() override {
    setenv("PATH", savedPath_.c_str(), 1);
    unsetenv("IPT_FAIL");
    // The working directory is left before it is removed.
    EXPECT_EQ(chdir("/"), 0);
    EXPECT_EQ(std::system(("rm -rf " + dir_).c_str()), 0);
  }

  // The stream is a temporary, so it is flushed and closed when the statement ends, and a child
  // started next sees the whole text. An existing file is cut to the new text but keeps its mode,
  // so a script can be rewritten without another chmod.
  static void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  // A file that does not exist reads as empty text. That lets calls() and rules() be used before
  // any script has written anything.
  static std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  void leases(const std::string& text) { writeFile(dir_ + "/nvram/dhcpd_static", text); }
  // Replaces the IPv4 rules only; those of ip6tables are in rules.6, which tests remove on their
  // own.
  void rules(const std::string& text) { writeFile(dir_ + "/rules", text); }
  std::string rules() const { return readFile(dir_ + "/rules"); }
  // The calls since the last look.
  std::string calls() {
    // The scripts only append to the log, and seen_ is the length already handed out. The log must
    // not be shortened within a test: with seen_ past its end, substr would throw.
    const std::string all = readFile(dir_ + "/calls");
    const std::string fresh = all.substr(seen_);
    seen_ = all.size();
    return fresh;
  }

  // The set-up's status, with what it printed.
  int setUp(const char* chain = "vellumtap-traffic-all",
            std::optional<StaticHostsFile> named = std::nullopt) {
    // Built anew for each run from the fixture's fields, so a test changes firewall_ or files_
    // before calling and the next run picks it up.
    RouterSetupRequest request;
    request.chainName = chain;
    request.firewall = firewall_;
    request.staticHosts = std::move(named);
    request.files = files_;
    request.counting = Counting::kStatic;  // what these tests are about
    // Both captures work on file descriptors and have to exist before the set-up runs, or the text
    // it prints would go past them.
    FdCapture out(STDOUT_FILENO);
    FdCapture err(STDERR_FILENO);
    const int result = AutoSetupBandwidthMonitoring(request);
    // Replaced on each run, so out_ and err_ describe the latest one only.
    err_ = err.text();
    out_ = out.text();
    return result;
  }

  std::string dir_;
  // When empty, the request names no firewall, and the runs in these tests then use iptables and
  // ip6tables.
  std::optional<Firewall> firewall_;
  std::string savedPath_;
  // Offset in the call log up to which calls() has already returned text.
  std::size_t seen_ = 0;
  SystemFiles files_;
  std::string out_;
  std::string err_;
};

// The rules file after a complete set-up of two hosts, in the order of the calls. The script
// appends for -I as well and drops the position argument, so "-I FORWARD 1 -j X" is kept as
// "FORWARD -j X", the very text that a later -C looks for.
constexpr const char* kCompleteChain =
    "chain vellumtap-traffic-all\n"
    "FORWARD -j vellumtap-traffic-all\n"
    "vellumtap-traffic-all -d 198.51.100.10\n"
    "vellumtap-traffic-all -s 198.51.100.10\n"
    "vellumtap-traffic-all -d 198.51.100.11\n"
    "vellumtap-traffic-all -s 198.51.100.11\n";

// Follows one set-up from nothing to complete, then a second one over the result. The exact call
// lists fix the order: the chain must exist before the jump to it, and each host gets -d before
// -s.
TEST_F(StaticDhcpTest, MissingChainIsCreatedHookedAndGivenOneRulePerHostAndDirection) {
  leases("m1<198.51.100.10<a>m2<198.51.100.11<b>");
  // The status of a run that worked is the number of hosts, here 2, not the number of rules added.
  EXPECT_EQ(setUp(), 2);
  // A chain just made has no rules: nothing is looked for in it.
  EXPECT_EQ(calls(),
            "[-L][vellumtap-traffic-all][-vnx]\n"
            "[-N][vellumtap-traffic-all]\n"
            "[-C][FORWARD][-j][vellumtap-traffic-all]\n"
            "[-I][FORWARD][1][-j][vellumtap-traffic-all]\n"
            "[-A][vellumtap-traffic-all][-d][198.51.100.10]\n"
            "[-A][vellumtap-traffic-all][-s][198.51.100.10]\n"
            "[-A][vellumtap-traffic-all][-d][198.51.100.11]\n"
            "[-A][vellumtap-traffic-all][-s][198.51.100.11]\n");
  // Two lines for the chain and its jump, then two for each of the two hosts, six in all.
  EXPECT_EQ(rules(), kCompleteChain);
  EXPECT_EQ(out_,
            "Executing get static hosts command [nvram get dhcpd_static]\n"
            "Found host [198.51.100.10]\n"
            "Found host [198.51.100.11]\n"
            "Total Static DHCP hosts found in firmware [2]\n"
            "Adding new bandwidth capture rule for host [198.51.100.10]\n"
            "Adding new bandwidth capture rule for host [198.51.100.11]\n");
  EXPECT_EQ(err_, "");

  // Run again: everything is found, nothing is added.
  EXPECT_EQ(setUp(), 2);
  EXPECT_EQ(calls(),
            "[-L][vellumtap-traffic-all][-vnx]\n"
            "[-C][FORWARD][-j][vellumtap-traffic-all]\n"
            "[-C][vellumtap-traffic-all][-d][198.51.100.10]\n"
            "[-C][vellumtap-traffic-all][-s][198.51.100.10]\n"
            "[-C][vellumtap-traffic-all][-d][198.51.100.11]\n"
            "[-C][vellumtap-traffic-all][-s][198.51.100.11]\n");
  // Equal text also rules out duplicates, since the script would append a repeated -A as one more
  // line.
  EXPECT_EQ(rules(), kCompleteChain);
  EXPECT_EQ(out_.find("Adding"), std::string::npos) << out_;
}

// Each case starts from a partly built rule set. The set-up has to complete it without doubling
// the parts that are there, which it can do only by looking for each part before adding it.
TEST_F(StaticDhcpTest, WhateverIsMissingIsAddedOnceAndNothingElse) {
  struct Case {
    const char* name;
    const char* before;
  };
  // All four start with the chain in place, so what varies is the jump and the host rules: all
  // rules gone, only the jump gone, a single -s rule gone, or both jump and rules gone.
  const Case cases[] = {
      {"chain flushed (iptables -F), jump kept",
       "chain vellumtap-traffic-all\nFORWARD -j vellumtap-traffic-all\n"},
      {"jump deleted, rules kept",
       "chain vellumtap-traffic-all\n"
       "vellumtap-traffic-all -d 198.51.100.10\nvellumtap-traffic-all -s 198.51.100.10\n"
       "vellumtap-traffic-all -d 198.51.100.11\nvellumtap-traffic-all -s 198.51.100.11\n"},
      {"one direction of one host missing",
       "chain vellumtap-traffic-all\nFORWARD -j vellumtap-traffic-all\n"
       "vellumtap-traffic-all -d 198.51.100.10\nvellumtap-traffic-all -s 198.51.100.10\n"
       "vellumtap-traffic-all -d 198.51.100.11\n"},
      {"chain without the jump or any rule", "chain vellumtap-traffic-all\n"},
  };
  leases("m1<198.51.100.10<a>m2<198.51.100.11<b>");
  for (const Case& c : cases) {
    // Overwrites what the case before left, so that each one starts from exactly its own state.
    rules(c.before);
    EXPECT_EQ(setUp(), 2) << c.name << "\n" << err_;
    // The same parts, each once, whatever order they were added in.
    std::string after = rules();
    // Takes one copy of each expected line out of the text. A missing line stops the test here; a
    // second copy or a line nobody expects stays behind and shows up in the comparison after the
    // loop.
    for (const char* line :
         {"chain vellumtap-traffic-all\n", "FORWARD -j vellumtap-traffic-all\n",
          "vellumtap-traffic-all -d 198.51.100.10\n", "vellumtap-traffic-all -s 198.51.100.10\n",
          "vellumtap-traffic-all -d 198.51.100.11\n", "vellumtap-traffic-all -s 198.51.100.11\n"}) {
      const std::size_t at = after.find(line);
      ASSERT_NE(at, std::string::npos) << c.name << ": no " << line << rules();
      after.erase(at, std::string(line).size());
    }
    EXPECT_EQ(after, "") << c.name << ": more than one of these";
    // The chain is there in each case, so it must not be made again. Reading the calls also moves
    // the offset on, so the next case sees only its own.
    EXPECT_EQ(calls().find("[-N]"), std::string::npos) << c.name;
  }
}

TEST_F(StaticDhcpTest, NoStaticHostsRunsNoIptablesCommand) {
  leases("");
  EXPECT_EQ(setUp(), 0);
  // Not even the -L look is made, so a router without static hosts gets neither a chain nor a
  // jump.
  EXPECT_EQ(calls(), "");
  EXPECT_EQ(out_,
            "Executing get static hosts command [nvram get dhcpd_static]\n"
            "Total Static DHCP hosts found in firmware [0]\n");
}

TEST_F(StaticDhcpTest, LeaseListedTwiceIsOneHostWithOneRulePerDirectionAndAnEmptyAddressIsSkipped) {
  leases("m<198.51.100.10<a>m<198.51.100.10<a>m<<b>m<198.51.100.13<c>");
  EXPECT_EQ(setUp(), 2);
  EXPECT_EQ(rules(),
            "chain vellumtap-traffic-all\n"
            "FORWARD -j vellumtap-traffic-all\n"
            "vellumtap-traffic-all -d 198.51.100.10\n"
            "vellumtap-traffic-all -s 198.51.100.10\n"
            "vellumtap-traffic-all -d 198.51.100.13\n"
            "vellumtap-traffic-all -s 198.51.100.13\n");
}

// One entry with text that is no address fails the run, yet the good host beside it still gets its
// rules. The entry is quoted in the message as it was read and must appear in no firewall call.
TEST_F(StaticDhcpTest, EntryThatIsNoAddressIsNamedNeverReachesTheFirewallAndFailsTheRun) {
  // Shell text from the firmware: nft would read a ';' in it as another command, and a shell
  // would run it.
  leases("m<$(touch p1);id<a>m<198.51.100.10<b>m<`touch p3`|x<c>");
  EXPECT_EQ(setUp(), kSetupFailedStatus);
  EXPECT_NE(err_.find("vellumtap: static host [$(touch p1);id] in [nvram get dhcpd_static] is no "
                      "IPv4 or IPv6 address, no rule added\n"),
            std::string::npos)
      << err_;
  EXPECT_NE(err_.find("[`touch p3`|x]"), std::string::npos) << err_;
  // calls() holds each argument the iptables scripts were given, so finding no "touch" means the
  // text was not passed on in any form.
  EXPECT_EQ(calls().find("touch"), std::string::npos);
  EXPECT_NE(rules().find("vellumtap-traffic-all -s 198.51.100.10\n"), std::string::npos);
  // The files that the touch commands would have made. The names are relative and resolve in the
  // test's folder, which is the working directory that child processes start in.
  for (const char* marker : {"p1", "p3"}) {
    EXPECT_NE(access(marker, F_OK), 0) << marker;
  }
}

// Feeds the same eight entries through all three list formats and expects the same outcome: two
// hosts, one message for each of three bad addresses, and silence about repeats and the empty
// entry. Only the lines naming the source differ between formats.
TEST_F(StaticDhcpTest, PassedOverEntriesAreNamedAlikeInEveryFormAndARepeatCountsOnce) {
  // In each form: a host, the same address again, three addresses that are none (out of range,
  // a leading zero, a zone id), an IPv6 host written two ways, and an entry without an address.
  const char* const bad[] = {"198.51.100.300", "198.51.100.010", "fe80::1%eth0"};
  // m6 and m7 are one host: 2001:DB8:0::10 is reported and used as 2001:db8::10, and repeats are
  // found on that form, not on the spelling.
  const std::string nvram =
      "m1<198.51.100.10<a>m2<198.51.100.10<b>m3<198.51.100.300<c>m4<198.51.100.010<d>"
      "m5<fe80::1%eth0<e>m6<2001:db8::10<f>m7<2001:DB8:0::10<g>m8<<h>";
  std::string openWrt;
  // Has to keep the order of the firmware list above, because the messages are compared as one
  // text in the order of bad.
  for (const char* ip : {"198.51.100.10", "198.51.100.10", bad[0], bad[1], bad[2], "2001:db8::10",
                         "2001:DB8:0::10", ""}) {
    openWrt += std::string("config host\n\toption name 'h'\n\toption ip '") + ip + "'\n\n";
  }
  // dnsmasq's other fields (names, lease times, tags, client ids, wildcards) are none of these.
  const std::string dnsmasq =
      "dhcp-host=02:00:00:00:00:01,198.51.100.10,laptop,12h\n"
      "dhcp-host=02:00:00:00:00:02,198.51.100.10,infinite\n"
      "dhcp-host=printer,198.51.100.300\n"
      "dhcp-host=198.51.100.010,3600\n"
      "dhcp-host=02:00:00:00:00:05,[fe80::1%eth0]\n"
      "dhcp-host=02:00:00:00:00:06,[2001:db8::10],phone.lan\n"
      "dhcp-host=id:01:02:%41,set:lan,tag:!guest,[2001:DB8:0::10],45m\n"
      "dhcp-host=02:00:00:00:00:*,ignore\n"
      "dhcp-host=02:00:00:00:00:09,[::30],tablet\n";
  struct Case {
    const char* name;
    // Also decides how the hosts are handed over: a form means a file named in the request, none
    // means the nvram value.
    std::optional<StaticHostForm> file;  // nullopt: the firmware's list
    std::string text;
  };
  const Case cases[] = {
      {"firmware", std::nullopt, nvram},
      {"OpenWrt", StaticHostForm::kOpenWrt, openWrt},
      {"dnsmasq", StaticHostForm::kDnsmasq, dnsmasq},
  };
  for (const Case& c : cases) {
    std::optional<StaticHostsFile> named;
    std::string source = "nvram get dhcpd_static";
    // Emptied first, so that in the file cases no host can come from the firmware.
    leases("");
    if (c.file) {
      source = dir_ + "/hosts";
      writeFile(source, c.text);
      named = StaticHostsFile{source, *c.file};
    } else {
      leases(c.text);
    }
    // The output is expected to hold an "Adding" line for each host, which is printed only if the
    // rules of the case before are gone, in both families.
    rules("");
    std::remove((dir_ + "/rules.6").c_str());
    EXPECT_EQ(setUp("vellumtap-traffic-all", named), kSetupFailedStatus) << c.name << "\n" << err_;
    std::string wantErr;
    // An exact comparison, so a message about a repeat, an empty address or one of dnsmasq's other
    // fields would fail it.
    for (const char* entry : bad) {
      wantErr += std::string("vellumtap: static host [") + entry + "] in [" + source +
                 "] is no IPv4 or IPv6 address, no rule added\n";
    }
    EXPECT_EQ(err_, wantErr) << c.name;
    const std::string total = c.file ? "Total static hosts found in [" + source + "] [2]\n"
                                     : "Total Static DHCP hosts found in firmware [2]\n";
    const std::string head = c.file ? "Reading static hosts from [" + source + "]\n"
                                    : "Executing get static hosts command [" + source + "]\n";
    EXPECT_EQ(out_, head +
                        "Found host [198.51.100.10]\n"
                        "Found host [2001:db8::10]\n" +
                        total +
                        "Adding new bandwidth capture rule for host [198.51.100.10]\n"
                        "Adding new bandwidth capture rule for host [2001:db8::10]\n")
        << c.name;
    const std::string added = rules() + readFile(dir_ + "/rules.6");
    // Two families with four lines each: chain, jump, and the -d and -s rule of the one host, 8
    // lines together.
    EXPECT_EQ(std::count(added.begin(), added.end(), '\n'), 2 * 4) << c.name << added;

    // Without the entries that are no address, the repeats still count once.
    std::string cleaned = c.text;
    // Only the address text is cut, so its entry stays with an empty address. Such an entry is
    // passed over in silence, which turns the failing list into one that works.
    for (const char* entry : bad) {
      for (std::size_t at; (at = cleaned.find(entry)) != std::string::npos;) {
        cleaned.erase(at, std::string(entry).size());
      }
    }
    c.file ? writeFile(source, cleaned) : leases(cleaned);
    // The rules of the first run are still there, so nothing is added now. The status is 2 all the
    // same, as it counts the hosts listed.
    EXPECT_EQ(setUp("vellumtap-traffic-all", named), 2) << c.name << "\n" << err_;
    EXPECT_EQ(err_, "") << c.name;
    EXPECT_NE(out_.find(total), std::string::npos) << c.name << "\n" << out_;
  }
}

// One list with both families is split between the two programs. Each gets a chain of the same
// name, its own jump and only the addresses of its family.
TEST_F(StaticDhcpTest, IpV6HostsGetTheirRulesFromIp6tablesAndOnlyThen) {
  const std::string conf = dir_ + "/hosts.conf";
  writeFile(conf,
            "# both families of one device, and one of each alone\n"
            "dhcp-host=02:00:00:00:00:10,198.51.100.10,[2001:DB8:0::10],laptop\n"
            "dhcp-host=02:00:00:00:00:11,[2001:db8::11]\n"
            "dhcp-host=02:00:00:00:00:12,198.51.100.12,[::12]\n");
  EXPECT_EQ(setUp("vellumtap-traffic-all", StaticHostsFile{conf, StaticHostForm::kDnsmasq}), 4)
      << err_;
  EXPECT_EQ(readFile(dir_ + "/rules.6"),
            "chain vellumtap-traffic-all\n"
            "FORWARD -j vellumtap-traffic-all\n"
            "vellumtap-traffic-all -d 2001:db8::10\n"
            "vellumtap-traffic-all -s 2001:db8::10\n"
            "vellumtap-traffic-all -d 2001:db8::11\n"
            "vellumtap-traffic-all -s 2001:db8::11\n");
  EXPECT_NE(rules().find("vellumtap-traffic-all -d 198.51.100.12\n"), std::string::npos);
  EXPECT_NE(out_.find("Reading static hosts from [" + conf + "]\n"), std::string::npos) << out_;

  // Without IPv6 hosts, ip6tables is never called: a router may well lack it.
  leases("m<198.51.100.10<a>");
  // Called for its effect alone: it moves the offset past the calls of the first run, which did
  // use ip6tables.
  calls();
  writeFile(conf, "");
  EXPECT_EQ(setUp(), 1);
  // The script logs a "6" directly before the first bracket for ip6tables, so this pair of
  // characters marks such a call.
  EXPECT_EQ(calls().find("6["), std::string::npos);
}

// Sources are tried in a fixed order: nvram, OpenWrt's file, dnsmasq's. The first that exists
// decides, and hosts of different sources are not merged, which the different address in each
// source would show in the count.
TEST_F(StaticDhcpTest, FirstPresentSourceIsTakenEvenWhenItListsNoHost) {
  const std::string nvramOnPath = std::getenv("PATH");
  // The PATH of the fixture without the support folder, which takes the nvram script away while
  // the firewall scripts stay.
  const std::string noNvram = dir_ + "/bin:/usr/bin:/bin";
  struct Case {
    const char* name;
    bool nvram;
    const char* openWrt;  // nullptr: no such file
    const char* dnsmasq;
    // A piece of the output that only the wanted source prints, as the full text contains the
    // temporary folder's name.
    const char* wantSource;
    int want;
  };
  const Case cases[] = {
      {"nvram before all", true, "config host\n\toption ip '198.51.100.20'\n",
       "dhcp-host=198.51.100.30\n", "[nvram get dhcpd_static]", 1},
      {"OpenWrt's file before dnsmasq's", false,
       "config host 'a'\n\toption mac '02:00:00:00:00:20'\n\toption ip '198.51.100.20'\n",
       "dhcp-host=198.51.100.30\n", "config-dhcp]", 1},
      {"an empty OpenWrt file still wins", false, "", "dhcp-host=198.51.100.30\n", "config-dhcp]",
       0},
      {"dnsmasq last", false, nullptr, "dhcp-host=198.51.100.30\ndhcp-host=198.51.100.31\n",
       "dnsmasq.conf and ", 2},
      {"none", false, nullptr, nullptr, "No static host source found", 0},
  };
  // Stays set for all cases; once the nvram command is off the PATH it must have no effect.
  leases("m<198.51.100.10<a>");
  for (const Case& c : cases) {
    setenv("PATH", (c.nvram ? nvramOnPath : noNvram).c_str(), 1);
    // Files of the case before would otherwise count as present sources.
    std::remove(files_.openWrtDhcp.c_str());
    std::remove(files_.dnsmasqConf.c_str());
    // An empty string and nullptr are different cases: the first makes a file that lists no host
    // and ends the search with 0 hosts, the second leaves no file and lets the search go on.
    if (c.openWrt != nullptr) {
      writeFile(files_.openWrtDhcp, c.openWrt);
    }
    if (c.dnsmasq != nullptr) {
      writeFile(files_.dnsmasqConf, c.dnsmasq);
    }
    EXPECT_EQ(setUp(), c.want) << c.name << "\n" << out_ << err_;
    EXPECT_NE(out_.find(c.wantSource), std::string::npos) << c.name << "\n" << out_;
  }
}

// Each case turns on one sign of offloading and keeps the other two off, so each place is shown to
// be looked at by itself. The warning does not change the status, which stays the host count.
TEST_F(StaticDhcpTest, OffloadingFoundInAnyOfItsPlacesGivesOneWarningLine) {
  leases("m<198.51.100.10<a>");
  // The run without any sign: no flowtable, no ctf_disable value and no OpenWrt firewall file,
  // hence no warning.
  EXPECT_EQ(setUp(), 1);
  EXPECT_EQ(err_, "");
  struct Case {
    const char* name;
    const char* flowtable;
    const char* ctf;
    const char* firewall;
  };
  const Case cases[] = {
      {"nft flowtable", "1", nullptr, nullptr},
      {"the firmware's engine", nullptr, "0", nullptr},
      {"OpenWrt's defaults", nullptr, nullptr, "config defaults\n\toption flow_offloading '1'\n"},
  };
  for (const Case& c : cases) {
    unsetenv("NFT_FLOWTABLE");
    if (c.flowtable != nullptr) {
      setenv("NFT_FLOWTABLE", c.flowtable, 1);
    }
    // "0" means the engine is on and "1" that it is off, so the cases about the other places write
    // "1".
    writeFile(dir_ + "/nvram/ctf_disable", c.ctf != nullptr ? c.ctf : "1");
    std::remove(files_.openWrtFirewall.c_str());
    if (c.firewall != nullptr) {
      writeFile(files_.openWrtFirewall, c.firewall);
    }
    EXPECT_EQ(setUp(), 1) << c.name;
    EXPECT_NE(err_.find("offload"), std::string::npos) << c.name << ": " << err_;
    // One newline on the error stream means the warning is a single line and nothing else was
    // printed there.
    EXPECT_EQ(std::count(err_.begin(), err_.end(), '\n'), 1) << c.name << ": " << err_;
  }
}

TEST_F(StaticDhcpTest, ChainNameFromTheUserIsUsedInEveryCommand) {
  leases("m<198.51.100.10<a>");
  // A fresh chain with one host, so the name has to appear in all six calls: the look, the
  // creation, both jump calls and both rules.
  EXPECT_EQ(setUp("lan-usage"), 1);
  EXPECT_EQ(calls(),
            "[-L][lan-usage][-vnx]\n"
            "[-N][lan-usage]\n"
            "[-C][FORWARD][-j][lan-usage]\n"
            "[-I][FORWARD][1][-j][lan-usage]\n"
            "[-A][lan-usage][-d][198.51.100.10]\n"
            "[-A][lan-usage][-s][198.51.100.10]\n");
}

// Shows the two reaches of a failure. Without the chain the run ends, as nothing could be hooked
// or filled; a refused host rule costs only that rule, and the work goes on while the status still
// reports the failure.
TEST_F(StaticDhcpTest, FailedIptablesCommandIsNamedAndEndsWithTheSetUpFailureStatus) {
  leases("m1<198.51.100.10<a>m2<198.51.100.11<b>");
  // Without the chain, nothing after it is tried.
  setenv("IPT_FAIL", "-N", 1);
  // The script compares IPT_FAIL with the arguments joined by spaces, after logging the call. So
  // the refused -N shows in the log but leaves no chain in the rules.
  EXPECT_EQ(setUp(), kSetupFailedStatus);
  EXPECT_EQ(err_,
            "vellumtap: set-up command [iptables -N vellumtap-traffic-all] failed with exit status "
            "4: \"iptables: Permission denied (you must be root).\"\n");
  EXPECT_EQ(calls(), "[-L][vellumtap-traffic-all][-vnx]\n[-N][vellumtap-traffic-all]\n");
  EXPECT_EQ(out_.find("Adding"), std::string::npos) << out_;

  // One host's refused rule: the other host is still set up, and the run still fails.
  setenv("IPT_FAIL", "-A vellumtap-traffic-all -s 198.51.100.10", 1);
  // The first run left no chain, so this one makes it and adds rules with -A without a -C look.
  // The text in IPT_FAIL matches just one of those calls.
  EXPECT_EQ(setUp(), kSetupFailedStatus);
  EXPECT_EQ(err_,
            "vellumtap: set-up command [iptables -A vellumtap-traffic-all -s 198.51.100.10] failed "
            "with exit status 4: \"iptables: Permission denied (you must be root).\"\n");
  // The other host is complete, and the first one keeps the direction that was not refused.
  EXPECT_NE(rules().find("vellumtap-traffic-all -s 198.51.100.11\n"), std::string::npos);
  EXPECT_NE(rules().find("vellumtap-traffic-all -d 198.51.100.10\n"), std::string::npos);
}

// The script answers 1 for a rule that is not there and 4 for a refused call. Only the first may
// lead to an insert; the second says nothing about whether the rule exists.
TEST_F(StaticDhcpTest, LookThatFailsForAnotherReasonAddsNothingOnAGuess) {
  // iptables could not look (status 4, as with the xtables lock held): inserting on a guess
  // could make a second jump or rule.
  leases("m1<198.51.100.10<a>");
  // Everything is in place already, so any insert or append made after the failed look would be a
  // duplicate and change the file.
  rules(kCompleteChain);
  for (const char* look : {"-C FORWARD", "-C vellumtap-traffic-all -s 198.51.100.10"}) {
    setenv("IPT_FAIL", look, 1);
    EXPECT_EQ(setUp(), kSetupFailedStatus) << look;
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // message begins with the refused command.
    EXPECT_EQ(err_.rfind(std::string("vellumtap: set-up command [iptables ") + look, 0), 0u)
        << err_;
    EXPECT_EQ(calls().find("[-I]"), std::string::npos) << look;
    EXPECT_EQ(rules(), kCompleteChain) << look;
  }
}

// Breaks one program at a time. The run fails in each case, but iptables and ip6tables are
// separate passes, so when one cannot start the hosts of the other family are still set up.
TEST_F(StaticDhcpTest, FirewallProgramThatCannotStartEndsItsOwnPassWithTheSetUpFailureStatus) {
  const std::string conf = dir_ + "/hosts.conf";
  writeFile(conf,
            "dhcp-host=198.51.100.10\ndhcp-host=198.51.100.11\ndhcp-host=[2001:db8::10]\n"
            "dhcp-host=[2001:db8::11]\n");
  // Two hosts of each family, so that a pass which tried again for each host would print its line
  // twice.
  const StaticHostsFile hosts{conf, StaticHostForm::kDnsmasq};
  const std::string ipv4Added =
      "Adding new bandwidth capture rule for host [198.51.100.10]\n"
      "Adding new bandwidth capture rule for host [198.51.100.11]\n";
  const std::string ipv6Added =
      "Adding new bandwidth capture rule for host [2001:db8::10]\n"
      "Adding new bandwidth capture rule for host [2001:db8::11]\n";
  struct Case {
    const char* program;
    std::optional<Firewall> firewall;
    const char* command;  // as the one line names it
    std::string added;    // by the other program, which is still run
  };
  const Case cases[] = {
      {"iptables", std::nullopt, "iptables -L vellumtap-traffic-all -vnx", ipv6Added},
      {"ip6tables", std::nullopt, "ip6tables -L vellumtap-traffic-all -vnx", ipv4Added},
      {"nft", Firewall::kNft, "nft -j list table inet vellumtap", ""},
  };
  for (const Case& c : cases) {
    // The case before replaced one of the scripts with a broken one. Rewriting them all keeps
    // their execute bit and leaves only the current case's program broken.
    for (const char* name : {"iptables", "ip6tables"}) {
      writeFile(dir_ + "/bin/" + name, kIptablesStandIn);
    }
    writeFile(dir_ + "/bin/nft", kNftStandIn);
    rules("");
    std::remove((dir_ + "/rules.6").c_str());
    // Found on the PATH but not startable: the search stops there and never reaches a system
    // program of that name.
    writeFile(dir_ + "/bin/" + c.program, "#!/nonexistent/interpreter\n");
    // Has to be set before the run; nothing puts it back within the loop, so each case carries its
    // own value, empty ones included.
    firewall_ = c.firewall;
    EXPECT_EQ(setUp("vellumtap-traffic-all", hosts), kSetupFailedStatus) << c.program;
    const std::string line =
        std::string("Can't open pipe for get static hosts command [") + c.command + "]\n";
    const std::size_t at = out_.find(line);
    ASSERT_NE(at, std::string::npos) << c.program << "\n" << out_;
    // The first full line and the last occurrence of its opening words are at the same place, so
    // there is exactly one.
    EXPECT_EQ(at, out_.rfind("Can't open pipe")) << c.program << ": one line";
    std::string added;
    // Gathers the "Adding" lines in order. end is one past the newline, so the next search starts
    // on the following line and the piece added keeps its newline.
    for (std::size_t from = 0; (from = out_.find("Adding", from)) != std::string::npos;) {
      const std::size_t end = out_.find('\n', from) + 1;
      added += out_.substr(from, end - from);
      from = end;
    }
    EXPECT_EQ(added, c.added) << c.program;
    // The failure to start is told on standard output, so the error stream stays empty.
    EXPECT_EQ(err_, "") << c.program;
  }
}

// nft's listing of its table holding both counters and both rules of each address, as nft -j
// prints it; pad lengthens the metainfo.
std::string nftTable(const std::vector<std::string>& addresses, std::size_t pad = 0) {
  // Each character of padding makes the listing exactly one byte longer, which lets a test build
  // one of a chosen size.
  std::string json = R"({"nftables": [{"metainfo": {"version": "1.0.6", "release_name": ")" +
                     std::string(pad, 'x') +
                     R"(", "json_schema_version": 1}}, {"table": {"family": "inet", )"
                     R"("name": "vellumtap", "handle": 1}}, {"chain": {"family": "inet", )"
                     R"("table": "vellumtap", "name": "forward", "handle": 1, "type": "filter", )"
                     R"("hook": "forward", "prio": -1, "policy": "accept"}})";
  // Counters and rules share one running number, so each object gets a handle of its own: with one
  // address they are 2 to 5.
  int handle = 2;
  for (const std::string& address : addresses) {
    for (const char* direction : {"in", "out"}) {
      const std::string name = std::string(direction) + "." + address;
      // The rule that follows refers to this counter by its name, such as "in.198.51.100.10", so
      // the two must be built from the same string.
      json += R"(, {"counter": {"family": "inet", "name": ")" + name +
              R"(", "table": "vellumtap", "handle": )" + std::to_string(handle++) +
              R"(, "packets": 123456, "bytes": 987654321}})";
      // "in" is traffic to the host and matches daddr, "out" is traffic from it and matches saddr.
      json += R"(, {"rule": {"family": "inet", "table": "vellumtap", "chain": "forward", )"
              R"("handle": )" +
              std::to_string(handle++) +
              R"(, "expr": [{"match": {"op": "==", "left": {"payload": {"protocol": "ip", )"
              R"("field": ")" +
              (direction[0] == 'i' ? "daddr" : "saddr") + R"("}}, "right": ")" + address +
              R"("}}, {"counter": ")" + name + R"("}]}})";
    }
  }
  return json + "]}\n";
}

// The set-up learns what exists from a single listing, so a cut one would make present hosts look
// absent and have them added twice. A long listing is therefore read in full, and one past the
// limit fails the run without adding anything.
TEST_F(StaticDhcpTest, NftTableIsReadWholeUpToTheListingLimit) {
  writeFile(dir_ + "/bin/nft", kNftTableStandIn);
  setenv("NFT_TABLE", (dir_ + "/table.json").c_str(), 1);
  firewall_ = Firewall::kNft;
  std::vector<std::string> listed;
  for (int i = 1; i <= 100; ++i) {
    listed.push_back("198.51.100." + std::to_string(i));
  }
  // This local hides the fixture's method of the same name, which is why the call below goes
  // through this->.
  std::string leases;
  for (const std::string& address : listed) {
    leases += "m<" + address + "<h>";
  }
  // A lease added after the others were set up.
  this->leases(leases + "m<203.0.113.7<new>");
  // The counter comes before the rule in each direction, since nft refuses a rule that names a
  // counter it does not know.
  const std::string newHostCommands =
      "add counter inet vellumtap in.203.0.113.7\n"
      "add rule inet vellumtap forward ip daddr 203.0.113.7 counter name \"in.203.0.113.7\"\n"
      "add counter inet vellumtap out.203.0.113.7\n"
      "add rule inet vellumtap forward ip saddr 203.0.113.7 counter name \"out.203.0.113.7\"\n";
  // An empty wantCommands with a status other than failure means that the commands are counted and
  // not compared.
  struct Case {
    const char* name;
    std::string table;
    int want;
    std::string wantCommands;
  };
  // All cases lease 101 hosts and differ in how many the listing holds and how long it is. Padding
  // by kLongestListing less the plain size gives exactly kLongestListing bytes, which is still
  // accepted; padding by the whole limit goes past it by the size of the plain listing.
  const Case cases[] = {
      {"a small table", nftTable({listed[0], listed[1]}), 101,
       // Only what the listing lacks: every host but the first two.
       ""},
      {"100 hosts, past 64 KiB", nftTable(listed), 101, newHostCommands},
      {"100 hosts with a listing just under the limit",
       nftTable(listed, kLongestListing - nftTable(listed).size()), 101, newHostCommands},
      {"a listing past the limit", nftTable(listed, kLongestListing), kSetupFailedStatus, ""},
  };
  for (const Case& c : cases) {
    writeFile(dir_ + "/table.json", c.table);
    // The nft script appends to this log, so it is removed to leave only the commands of this
    // case.
    std::remove((dir_ + "/calls.nft").c_str());
    EXPECT_EQ(setUp(), c.want) << c.name << " (" << c.table.size() << " bytes)\n" << err_;
    const std::string commands = readFile(dir_ + "/calls.nft");
    if (c.want == kSetupFailedStatus) {
      EXPECT_EQ(err_,
                "vellumtap: set-up command [nft -j list table inet vellumtap] printed more than " +
                    std::to_string(kLongestListing) + " bytes\n")
          << c.name;
      // The hosts may well be in the table, but the set-up cannot tell, so it must not add even
      // the new one.
      EXPECT_EQ(commands, "") << c.name << ": nothing is added on a guess";
    } else if (!c.wantCommands.empty()) {
      EXPECT_EQ(commands, c.wantCommands) << c.name;
      EXPECT_EQ(err_, "") << c.name;
      EXPECT_NE(out_.find("Adding new bandwidth capture rule for host [203.0.113.7]\n"),
                std::string::npos)
          << c.name;
    } else {
      // 99 hosts, counter and rule of each direction: four commands each.
      EXPECT_EQ(std::count(commands.begin(), commands.end(), '\n'), 99 * 4) << c.name;
      EXPECT_EQ(commands.find("198.51.100.1 "), std::string::npos) << c.name;
    }
  }
  // Makes sure the listing really is as long as the case name says; if the text built above became
  // shorter, the case would prove less.
  EXPECT_GT(nftTable(listed).size(), 64u * 1024);
}

// The firmware's list of n hosts: the first 100 IPv4, the rest IPv6; their addresses in order.
std::string manyLeases(int n, std::vector<std::string>& addresses) {
  // Addresses are appended to the caller's vector, which is expected to be empty. Host 101 becomes
  // 2001:db8::1 and host 150 becomes 2001:db8::50, spelled as the set-up prints them, so tests can
  // search its output for the same text.
  std::string leases;
  for (int i = 1; i <= n; ++i) {
    addresses.push_back(i <= 100 ? "198.51.100." + std::to_string(i)
                                 : "2001:db8::" + std::to_string(i - 100));
    leases += "m<" + addresses.back() + "<h>";
  }
  return leases;
}

// An exit status has little room, so the host count is given as it is up to 100 and
// kManyHostsStatus stands for any larger number tried here. The printed total and the rules must
// still cover each host.
TEST_F(StaticDhcpTest, EveryHostGetsItsRulesHoweverManyAndPast100TheStatusIs101) {
  // The table and its chain exist but hold no counter or rule, so for nft each host has to be
  // added in full.
  writeFile(dir_ + "/table.json", nftTable({}));
  setenv("NFT_TABLE", (dir_ + "/table.json").c_str(), 1);
  struct Case {
    Firewall firewall;
    int hosts;
    int want;
  };
  // 100 and 101 are the two sides of the boundary; 150 has 50 IPv6 hosts, which brings in
  // ip6tables as well.
  const Case cases[] = {
      {Firewall::kIptables, 100, 100},
      {Firewall::kIptables, 101, kManyHostsStatus},
      {Firewall::kIptables, 150, kManyHostsStatus},
      {Firewall::kNft, 150, kManyHostsStatus},
  };
  for (const Case& c : cases) {
    const std::string name = std::string(c.firewall == Firewall::kNft ? "nft" : "iptables") + ", " +
                             std::to_string(c.hosts) + " hosts";
    // The script that serves a table is needed only when nft does the counting. For iptables the
    // other one is used, which fails on anything but the offloading look.
    writeFile(dir_ + "/bin/nft", c.firewall == Firewall::kNft ? kNftTableStandIn : kNftStandIn);
    rules("");
    std::remove((dir_ + "/rules.6").c_str());
    std::remove((dir_ + "/calls.nft").c_str());
    std::vector<std::string> addresses;
    leases(manyLeases(c.hosts, addresses));
    firewall_ = c.firewall;
    EXPECT_EQ(setUp(), c.want) << name << "\n" << err_;
    EXPECT_EQ(err_, "") << name;
    EXPECT_NE(
        out_.find("Total Static DHCP hosts found in firmware [" + std::to_string(c.hosts) + "]\n"),
        std::string::npos)
        << name;
    // The nft script does not change its table file, so what was made is read from the logged
    // commands; for iptables it is read from the rules of both families.
    const std::string made = c.firewall == Firewall::kNft ? readFile(dir_ + "/calls.nft")
                                                          : rules() + readFile(dir_ + "/rules.6");
    for (const std::string& address : addresses) {
      EXPECT_NE(out_.find("Adding new bandwidth capture rule for host [" + address + "]\n"),
                std::string::npos)
          << name << ": " << address;
      for (const char* match : {"daddr ", "saddr "}) {
        const bool nft = c.firewall == Firewall::kNft;
        const std::string rule = nft ? std::string(match) + address + " counter"
                                     : std::string("vellumtap-traffic-all ") +
                                           (match[0] == 'd' ? "-d " : "-s ") + address + "\n";
        EXPECT_NE(made.find(rule), std::string::npos) << name << ": no rule " << rule;
      }
    }
    const int perHost = c.firewall == Firewall::kNft ? 4 : 2;  // nft: a counter and a rule each
    // Chain and jump are two lines in each family used, and IPv6 comes in only past 100 hosts. So
    // 100 hosts give 200 + 2 lines and 150 give 300 + 4, while nft gives 4 * 150 = 600, its table
    // and chain being there already.
    const int parts = c.firewall == Firewall::kNft ? 0 : 2 * (c.hosts > 100 ? 2 : 1);
    EXPECT_EQ(std::count(made.begin(), made.end(), '\n'), perHost * c.hosts + parts) << name;
  }
}

}  // namespace
