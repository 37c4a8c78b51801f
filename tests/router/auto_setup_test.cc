#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/clock.h"
#include "platform/exit.h"
#include "router/static_dhcp.h"
#include "support/capture.h"

namespace {

// Runs the set-up against stand-ins: the firmware's nvram from the test support folder and an
// iptables that writes each call, one argument per line, to a log and lists a chain from a file.
class AutoSetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vellumtap-autosetup-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    mkdir((dir_ + "/bin").c_str(), 0755);
    mkdir((dir_ + "/nvram").c_str(), 0755);
    writeFile(dir_ + "/bin/iptables",
              "#!/bin/sh\n"
              "{ for a in \"$@\"; do printf '[%s]' \"$a\"; done; echo; } >> \"$IPT_LOG\"\n"
              "if [ \"$1\" = -L ] && [ -f \"$IPT_LISTING\" ]; then cat \"$IPT_LISTING\"; fi\n"
              "if [ \"$1\" = -L ] && [ ! -f \"$IPT_LISTING\" ]; then\n"
              "  echo 'iptables: No chain/target/match by that name.' >&2; exit 1; fi\n");
    chmod((dir_ + "/bin/iptables").c_str(), 0755);
    // Only the stand-ins and cat are reachable: the machine's own iptables must never run here.
    mkdir((dir_ + "/tools").c_str(), 0755);
    ASSERT_EQ(symlink("/bin/cat", (dir_ + "/tools/cat").c_str()), 0);
    savedPath_ = std::getenv("PATH");
    setenv("PATH",
           (dir_ + "/bin:" VELLUMTAP_SOURCE_DIR "/tests/e2e/support:" + dir_ + "/tools").c_str(),
           1);
    setenv("NVRAM_STORE", (dir_ + "/nvram").c_str(), 1);
    setenv("IPT_LOG", (dir_ + "/calls").c_str(), 1);
    setenv("IPT_LISTING", (dir_ + "/listing").c_str(), 1);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }

  void TearDown() override {
    setenv("PATH", savedPath_.c_str(), 1);
    pinClockForTesting(std::nullopt);
    EXPECT_EQ(chdir("/"), 0);
    EXPECT_EQ(std::system(("rm -rf " + dir_).c_str()), 0);
  }

  static void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  void leases(const std::string& text) { writeFile(dir_ + "/nvram/dhcpd_static", text); }
  void listing(const std::string& rows) {
    writeFile(dir_ + "/listing",
              "Chain vellumtap-traffic-all (1 references)\n"
              "    pkts      bytes target     prot opt in     out     source               "
              "destination\n" +
                  rows);
  }
  std::string calls() const {
    std::ifstream in(dir_ + "/calls");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // The set-up's result, with what it printed.
  int setUp(const char* chain = "vellumtap-traffic-all") {
    table_ = std::make_unique<HostTable>();
    resetList(*table_, MAX_CLIENTCOUNT);
    FdCapture out(STDOUT_FILENO);
    FdCapture err(STDERR_FILENO);
    int result;
    try {
      result = AutoSetupBandwidthMonitoring(*table_, chain);
    } catch (const ExitRequest& request) {
      result = 1000 + request.status;
    }
    err_ = err.text();
    out_ = out.text();
    return result;
  }

  std::string dir_;
  std::string savedPath_;
  std::unique_ptr<HostTable> table_;
  std::string out_;
  std::string err_;
};

TEST_F(AutoSetupTest, MissingChainIsCreatedHookedAndGivenARulePairPerHost) {
  leases("m1<198.51.100.10<a>m2<198.51.100.11<b>");
  EXPECT_EQ(setUp(), 2);
  EXPECT_EQ(calls(),
            "[-L][vellumtap-traffic-all][-vnx]\n"
            "[-N][vellumtap-traffic-all]\n"
            "[-I][FORWARD][1][-j][vellumtap-traffic-all]\n"
            "[-A][vellumtap-traffic-all][-d][198.51.100.10]\n"
            "[-A][vellumtap-traffic-all][-s][198.51.100.10]\n"
            "[-A][vellumtap-traffic-all][-d][198.51.100.11]\n"
            "[-A][vellumtap-traffic-all][-s][198.51.100.11]\n");
  EXPECT_EQ(out_,
            "Executing get static hosts command [nvram get dhcpd_static]\n"
            "Found host [198.51.100.10]\n"
            "Found host [198.51.100.11]\n"
            "Total Static DHCP hosts found in firmware [2]\n"
            "Adding new bandwidth capture rule for host [198.51.100.10]\n"
            "Adding new bandwidth capture rule for host [198.51.100.11]\n");
}

TEST_F(AutoSetupTest, HostWithAnyRuleGetsNoNewRulesAndTheChainIsLeftAlone) {
  leases("m1<198.51.100.10<a>m2<198.51.100.11<b>m3<198.51.100.12<c>");
  // .10 has only its incoming rule, .11 both, letter case aside; .12 none.
  listing(
      "       5      500            all  --  *      *       0.0.0.0/0            198.51.100.10\n"
      "       1      100            all  --  *      *       0.0.0.0/0            198.51.100.11\n"
      "       1      100            all  --  *      *       198.51.100.11        0.0.0.0/0\n");
  EXPECT_EQ(setUp(), 3);
  EXPECT_EQ(calls(),
            "[-L][vellumtap-traffic-all][-vnx]\n"
            "[-A][vellumtap-traffic-all][-d][198.51.100.12]\n"
            "[-A][vellumtap-traffic-all][-s][198.51.100.12]\n");
}

TEST_F(AutoSetupTest, NoStaticHostsRunsNoIptablesCommand) {
  leases("");
  EXPECT_EQ(setUp(), 0);
  EXPECT_EQ(calls(), "");
  EXPECT_EQ(out_,
            "Executing get static hosts command [nvram get dhcpd_static]\n"
            "Total Static DHCP hosts found in firmware [0]\n");
}

TEST_F(AutoSetupTest, EmptyAddressStopsTheRulePassAndDuplicatesGetTwoPairs) {
  leases("m<198.51.100.10<a>m<198.51.100.10<a>m<<b>m<198.51.100.13<c>");
  EXPECT_EQ(setUp(), 4);
  EXPECT_EQ(calls(),
            "[-L][vellumtap-traffic-all][-vnx]\n"
            "[-N][vellumtap-traffic-all]\n"
            "[-I][FORWARD][1][-j][vellumtap-traffic-all]\n"
            "[-A][vellumtap-traffic-all][-d][198.51.100.10]\n"
            "[-A][vellumtap-traffic-all][-s][198.51.100.10]\n"
            "[-A][vellumtap-traffic-all][-d][198.51.100.10]\n"
            "[-A][vellumtap-traffic-all][-s][198.51.100.10]\n");
}

TEST_F(AutoSetupTest, ShellTextFromTheFirmwareReachesIptablesAsOneArgumentAndRunsNothing) {
  leases("m<$(touch p1);id<a>m<198.51.100.7;touch /tmp/x<b>m<`touch p3`|x<c>");
  EXPECT_EQ(setUp(), 2);
  EXPECT_EQ(calls(),
            "[-L][vellumtap-traffic-all][-vnx]\n"
            "[-N][vellumtap-traffic-all]\n"
            "[-I][FORWARD][1][-j][vellumtap-traffic-all]\n"
            "[-A][vellumtap-traffic-all][-d][$(touch p1);id]\n"
            "[-A][vellumtap-traffic-all][-s][$(touch p1);id]\n"
            "[-A][vellumtap-traffic-all][-d][`touch p3`|x]\n"
            "[-A][vellumtap-traffic-all][-s][`touch p3`|x]\n");
  for (const char* marker : {"p1", "p3"}) {
    EXPECT_NE(access(marker, F_OK), 0) << marker;
  }
}

TEST_F(AutoSetupTest, ChainNameFromTheUserIsUsedInEveryCommand) {
  leases("m<198.51.100.10<a>");
  EXPECT_EQ(setUp("lan-usage"), 1);
  EXPECT_EQ(calls(),
            "[-L][lan-usage][-vnx]\n"
            "[-N][lan-usage]\n"
            "[-I][FORWARD][1][-j][lan-usage]\n"
            "[-A][lan-usage][-d][198.51.100.10]\n"
            "[-A][lan-usage][-s][198.51.100.10]\n");
}

TEST_F(AutoSetupTest, ClockWithoutLocalTimeStillSetsUpTheRules) {
  leases("m<198.51.100.10<a>");
  pinClockForTesting(static_cast<std::time_t>(LLONG_MAX));
  EXPECT_EQ(setUp(), 1);
  EXPECT_NE(err_.find("[AutoSetupBandwidthMonitoring] Invalid date conversion value specified, "
                      "returned NULL for tm_now"),
            std::string::npos)
      << err_;
  EXPECT_NE(calls().find("[-s][198.51.100.10]"), std::string::npos);
}

}  // namespace
