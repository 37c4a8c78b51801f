#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/exit.h"
#include "router/static_dhcp.h"
#include "support/capture.h"

namespace {

// A stand-in for iptables that keeps its rules in a file, one per line as "CHAIN ARGS" ("chain
// NAME" for a chain), logs each call with one bracket per argument, and refuses any call whose
// arguments contain $IPT_FAIL. Only what the set-up uses: -L, -N, -C, -I, -A.
constexpr const char* kIptablesStandIn = R"(#!/bin/sh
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

// Runs the set-up against stand-ins: the firmware's nvram from the test support folder and the
// iptables above. Every stand-in is found before the system's folders that the children's PATH
// ends in, so the machine's own firewall is never reached.
class AutoSetupTest : public ::testing::Test {
 protected:
  // Environment and working directory belong to the whole process, so everything the children
  // depend on is set again for each test, in a folder of its own.
  void SetUp() override {
    char pattern[] = "/tmp/vellumtap-autosetup-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    mkdir((dir_ + "/bin").c_str(), 0755);
    mkdir((dir_ + "/nvram").c_str(), 0755);
    writeFile(dir_ + "/bin/iptables", kIptablesStandIn);
    chmod((dir_ + "/bin/iptables").c_str(), 0755);
    savedPath_ = std::getenv("PATH");
    setenv("PATH", (dir_ + "/bin:" VELLUMTAP_SOURCE_DIR "/tests/e2e/support:/usr/bin:/bin").c_str(),
           1);
    setenv("NVRAM_STORE", (dir_ + "/nvram").c_str(), 1);
    setenv("IPT_LOG", (dir_ + "/calls").c_str(), 1);
    setenv("IPT_RULES", (dir_ + "/rules").c_str(), 1);
    unsetenv("IPT_FAIL");
    // Children inherit this folder, so a file made by shell text in a lease would land here, where
    // a test can look for it by its bare name.
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }

  // The working directory is changed before the folder is removed; otherwise the process would be
  // left standing in a deleted directory.
  void TearDown() override {
    setenv("PATH", savedPath_.c_str(), 1);
    unsetenv("IPT_FAIL");
    EXPECT_EQ(chdir("/"), 0);
    EXPECT_EQ(std::system(("rm -rf " + dir_).c_str()), 0);
  }

  // The stream is a temporary that closes at the end of the statement, so the text is in the file
  // before a child process reads it. Rewriting an existing file keeps its mode.
  static void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  // A file that does not exist reads as empty text, which is how calls() reports that iptables was
  // not run at all.
  static std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  void leases(const std::string& text) { writeFile(dir_ + "/nvram/dhcpd_static", text); }
  void rules(const std::string& text) { writeFile(dir_ + "/rules", text); }
  std::string rules() const { return readFile(dir_ + "/rules"); }
  // The calls since the last look.
  std::string calls() {
    const std::string all = readFile(dir_ + "/calls");
    const std::string fresh = all.substr(seen_);
    seen_ = all.size();
    return fresh;
  }

  // The set-up's result (1000 + status when it ended the run), with what it printed.
  int setUp(const char* chain = "vellumtap-traffic-all") {
    // A fresh, reset table makes each run start as a new process would: hosts have to come from
    // nvram again, and just the rules file remembers the run before.
    table_ = std::make_unique<HostTable>();
    resetList(*table_, MAX_CLIENTCOUNT);
    FdCapture out(STDOUT_FILENO);
    FdCapture err(STDERR_FILENO);
    int result;
    try {
      result = AutoSetupBandwidthMonitoring(*table_, chain);
    } catch (const ExitRequest& request) {
      // The offset keeps a run that was ended apart from one that returned. Both
      // kSetupFailedStatus and 1000 + kSetupFailedStatus are expected below, the first for a
      // refused command and the second for one that cannot start.
      result = 1000 + request.status;
    }
    err_ = err.text();
    out_ = out.text();
    return result;
  }

  std::string dir_;
  std::string savedPath_;
  std::size_t seen_ = 0;
  std::unique_ptr<HostTable> table_;
  std::string out_;
  std::string err_;
};

constexpr const char* kCompleteChain =
    "chain vellumtap-traffic-all\n"
    "FORWARD -j vellumtap-traffic-all\n"
    "vellumtap-traffic-all -d 198.51.100.10\n"
    "vellumtap-traffic-all -s 198.51.100.10\n"
    "vellumtap-traffic-all -d 198.51.100.11\n"
    "vellumtap-traffic-all -s 198.51.100.11\n";

TEST_F(AutoSetupTest, MissingChainIsCreatedHookedAndGivenOneRulePerHostAndDirection) {
  leases("m1<198.51.100.10<a>m2<198.51.100.11<b>");
  // The result is the number of hosts found, here 2, and not the number of rules added, which is
  // 4.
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
  // Just the second run's calls: the chain is listed and not made, then the jump and the four
  // rules are each checked with -C, and as all are there no -I or -A follows.
  EXPECT_EQ(calls(),
            "[-L][vellumtap-traffic-all][-vnx]\n"
            "[-C][FORWARD][-j][vellumtap-traffic-all]\n"
            "[-C][vellumtap-traffic-all][-d][198.51.100.10]\n"
            "[-C][vellumtap-traffic-all][-s][198.51.100.10]\n"
            "[-C][vellumtap-traffic-all][-d][198.51.100.11]\n"
            "[-C][vellumtap-traffic-all][-s][198.51.100.11]\n");
  EXPECT_EQ(rules(), kCompleteChain);
  EXPECT_EQ(out_.find("Adding"), std::string::npos) << out_;
}

TEST_F(AutoSetupTest, WhateverIsMissingIsAddedOnceAndNothingElse) {
  struct Case {
    const char* name;
    const char* before;
  };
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
  // The rules file is replaced in each round but the log keeps growing, so calls() has to be read
  // in each round for the check on -N to see that round alone.
  for (const Case& c : cases) {
    rules(c.before);
    EXPECT_EQ(setUp(), 2) << c.name << "\n" << err_;
    // The same parts, each once, whatever order they were added in.
    std::string after = rules();
    for (const char* line :
         {"chain vellumtap-traffic-all\n", "FORWARD -j vellumtap-traffic-all\n",
          "vellumtap-traffic-all -d 198.51.100.10\n", "vellumtap-traffic-all -s 198.51.100.10\n",
          "vellumtap-traffic-all -d 198.51.100.11\n", "vellumtap-traffic-all -s 198.51.100.11\n"}) {
      const std::size_t at = after.find(line);
      ASSERT_NE(at, std::string::npos) << c.name << ": no " << line << rules();
      after.erase(at, std::string(line).size());
    }
    EXPECT_EQ(after, "") << c.name << ": more than one of these";
    EXPECT_EQ(calls().find("[-N]"), std::string::npos) << c.name;
  }
}

TEST_F(AutoSetupTest, NoStaticHostsRunsNoIptablesCommand) {
  leases("");
  EXPECT_EQ(setUp(), 0);
  // Without hosts there is nothing to count, so the chain is neither looked for nor made.
  EXPECT_EQ(calls(), "");
  EXPECT_EQ(out_,
            "Executing get static hosts command [nvram get dhcpd_static]\n"
            "Total Static DHCP hosts found in firmware [0]\n");
}

TEST_F(AutoSetupTest, LeaseListedTwiceGetsOneRulePerDirectionAndAnEmptyAddressStopsThePass) {
  leases("m<198.51.100.10<a>m<198.51.100.10<a>m<<b>m<198.51.100.13<c>");
  EXPECT_EQ(setUp(), 4);
  EXPECT_EQ(rules(),
            "chain vellumtap-traffic-all\n"
            "FORWARD -j vellumtap-traffic-all\n"
            "vellumtap-traffic-all -d 198.51.100.10\n"
            "vellumtap-traffic-all -s 198.51.100.10\n");
}

TEST_F(AutoSetupTest, ShellTextFromTheFirmwareReachesIptablesAsOneArgumentAndRunsNothing) {
  leases("m<$(touch p1);id<a>m<`touch p3`|x<c>");
  EXPECT_EQ(setUp(), 2);
  const std::string log = calls();
  // The brackets show where each argument begins and ends: the semicolon, spaces and backquotes
  // stay inside one pair, so no shell has split or expanded them.
  EXPECT_NE(log.find("[-A][vellumtap-traffic-all][-d][$(touch p1);id]\n"), std::string::npos);
  EXPECT_NE(log.find("[-A][vellumtap-traffic-all][-s][`touch p3`|x]\n"), std::string::npos);
  for (const char* marker : {"p1", "p3"}) {
    // The markers are relative names in the test's folder; access gives 0 if the file exists,
    // which would mean that the lease's text had been run.
    EXPECT_NE(access(marker, F_OK), 0) << marker;
  }
}

TEST_F(AutoSetupTest, ChainNameFromTheUserIsUsedInEveryCommand) {
  leases("m<198.51.100.10<a>");
  EXPECT_EQ(setUp("lan-usage"), 1);
  EXPECT_EQ(calls(),
            "[-L][lan-usage][-vnx]\n"
            "[-N][lan-usage]\n"
            "[-C][FORWARD][-j][lan-usage]\n"
            "[-I][FORWARD][1][-j][lan-usage]\n"
            "[-A][lan-usage][-d][198.51.100.10]\n"
            "[-A][lan-usage][-s][198.51.100.10]\n");
}

TEST_F(AutoSetupTest, FailedIptablesCommandIsNamedAndEndsWithTheSetUpFailureStatus) {
  leases("m1<198.51.100.10<a>m2<198.51.100.11<b>");
  // Without the chain, nothing after it is tried.
  setenv("IPT_FAIL", "-N", 1);
  EXPECT_EQ(setUp(), kSetupFailedStatus);
  EXPECT_EQ(err_,
            "vellumtap: set-up command [iptables -N vellumtap-traffic-all] failed with exit status "
            "4: \"iptables: Permission denied (you must be root).\"\n");
  EXPECT_EQ(calls(), "[-L][vellumtap-traffic-all][-vnx]\n[-N][vellumtap-traffic-all]\n");
  EXPECT_EQ(out_.find("Adding"), std::string::npos) << out_;

  // One host's refused rule: the other host is still set up, and the run still fails.
  setenv("IPT_FAIL", "-A vellumtap-traffic-all -s 198.51.100.10", 1);
  // This run makes the chain that the first could not, as the filter now matches a single -A
  // command. The -d rule of the same host passes, since the texts differ in the direction.
  EXPECT_EQ(setUp(), kSetupFailedStatus);
  EXPECT_EQ(err_,
            "vellumtap: set-up command [iptables -A vellumtap-traffic-all -s 198.51.100.10] failed "
            "with exit status 4: \"iptables: Permission denied (you must be root).\"\n");
  EXPECT_NE(rules().find("vellumtap-traffic-all -s 198.51.100.11\n"), std::string::npos);
  EXPECT_NE(rules().find("vellumtap-traffic-all -d 198.51.100.10\n"), std::string::npos);
}

TEST_F(AutoSetupTest, LookThatFailsForAnotherReasonAddsNothingOnAGuess) {
  // iptables could not look (status 4, as with the xtables lock held): inserting on a guess
  // could make a second jump or rule.
  leases("m1<198.51.100.10<a>");
  rules(kCompleteChain);
  for (const char* look : {"-C FORWARD", "-C vellumtap-traffic-all -s 198.51.100.10"}) {
    setenv("IPT_FAIL", look, 1);
    EXPECT_EQ(setUp(), kSetupFailedStatus) << look;
    // Searching backwards from position 0 can match at the very start only, so this asks whether
    // the message begins with the refused look.
    EXPECT_EQ(err_.rfind(std::string("vellumtap: set-up command [iptables ") + look, 0), 0u)
        << err_;
    EXPECT_EQ(calls().find("[-I]"), std::string::npos) << look;
    EXPECT_EQ(rules(), kCompleteChain) << look;
  }
}

TEST_F(AutoSetupTest, IptablesThatCannotStartEndsWithTheSetUpFailureStatus) {
  leases("m<198.51.100.10<a>");
  // Found on the PATH but not startable: the search stops there and never reaches a system
  // iptables.
  writeFile(dir_ + "/bin/iptables", "#!/nonexistent/interpreter\n");
  // The rewritten file keeps the mode set in SetUp, so it still counts as a program, but its
  // interpreter does not exist. The listing of the chain is the command that fails, and the run
  // ends through ExitRequest instead of returning.
  EXPECT_EQ(setUp(), 1000 + kSetupFailedStatus);
  EXPECT_NE(out_.find("Can't open pipe for get static hosts command "
                      "[iptables -L vellumtap-traffic-all -vnx]\n"),
            std::string::npos)
      << out_;
}

}  // namespace
