// Names this machine's hosts file does not hold are looked up inside a network namespace of the
// test's own: `ip netns exec` puts the namespace's hosts, resolv.conf and nsswitch.conf in place,
// and its name server is the namespace's own loopback, which is down, so no query leaves it. The
// outer test builds the namespace and runs this program again inside it, where the tests of
// InTestNamespace do the lookups.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "reports/bandwidth_report.h"
#include "reports/host_lookup.h"

namespace {

constexpr const char* kInsideVariable = "VELLUMTAP_TEST_INSIDE_NETNS";
const std::string kLongName = std::string(92, 'l') + ".example";  // 100 characters

bool insideTestNamespace() {
  return std::getenv(kInsideVariable) != nullptr;
}

bool writeFile(const std::string& path, const std::string& text) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) {
    return false;
  }
  const bool written = std::fputs(text.c_str(), file) >= 0;
  return std::fclose(file) == 0 && written;
}

// Creates the namespace and its /etc files; removes everything again, also after a failure.
class TestNamespace {
 public:
  TestNamespace() : name_("vtreports" + std::to_string(getpid())), dir_("/etc/netns/" + name_) {
    createdParent_ = mkdir("/etc/netns", 0755) == 0;
    ready_ =
        mkdir(dir_.c_str(), 0755) == 0 &&
        writeFile(dir_ + "/hosts",
                  "127.0.0.1 localhost\n"
                  "198.51.100.7 printer.example\n"
                  "198.51.100.66 <script>alert('x')</script>\n"
                  "198.51.100.99 " +
                      kLongName +
                      "\n"
                      "203.0.113.5 multi.example\n"
                      "203.0.113.6 multi.example\n") &&
        writeFile(dir_ + "/resolv.conf", "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n") &&
        writeFile(dir_ + "/nsswitch.conf", "hosts: files dns\n") &&
        std::system(("ip netns add " + name_).c_str()) == 0;
    namespaceAdded_ = ready_;
  }
  ~TestNamespace() {
    if (namespaceAdded_) {
      std::system(("ip netns delete " + name_).c_str());
    }
    for (const char* file : {"/hosts", "/resolv.conf", "/nsswitch.conf"}) {
      unlink((dir_ + file).c_str());
    }
    rmdir(dir_.c_str());
    if (createdParent_) {
      rmdir("/etc/netns");
    }
  }
  bool ready() const { return ready_; }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  std::string dir_;
  bool createdParent_ = false;
  bool ready_ = false;
  bool namespaceAdded_ = false;
};

TEST(HostLookupNamespaceTest, LookupsInsideOwnNamespacePass) {
  if (insideTestNamespace()) {
    GTEST_SKIP() << "already inside";
  }
  if (geteuid() != 0 || std::system("ip netns list >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "needs root and ip netns";
  }
  // nscd would answer from outside the namespace, with this machine's own resolver.
  if (access("/var/run/nscd/socket", F_OK) == 0) {
    GTEST_SKIP() << "nscd is running";
  }
  TestNamespace ns;
  ASSERT_TRUE(ns.ready());
  char self[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  // A cross-built test program runs under an emulator, and so must its copy in the namespace.
  const std::string command = "ip netns exec " + ns.name() + " env " + kInsideVariable + "=1 " +
                              VELLUMTAP_TEST_EMULATOR + "'" + self +
                              "' --gtest_filter='InTestNamespace.*' 2>&1";
  std::FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    output.append(buffer, n);
  }
  const int status = pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  EXPECT_NE(output.find("[       OK ] InTestNamespace."), std::string::npos) << output;
  EXPECT_EQ(output.find("SKIPPED"), std::string::npos) << output;
}

class InTestNamespace : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!insideTestNamespace()) {
      GTEST_SKIP() << "runs only inside the test's namespace";
    }
  }
};

TEST_F(InTestNamespace, NamesAndAddressesFromTheNamespaceHostsFile) {
  const struct {
    const char* host;
    std::optional<std::string> expected;
  } cases[] = {
      {"198.51.100.7", "printer.example"}, {"198.51.100.8", std::nullopt},    // no name anywhere
      {"printer.example", "198.51.100.7"}, {"multi.example", "203.0.113.5"},  // the first address
      {"nothing.invalid", std::nullopt},   {"198.51.100.66", "<script>alert('x')</script>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetHostNameOrIP(c.host), c.expected) << c.host;
  }
}

TEST_F(InTestNamespace, ReportShowsHostileLongAndMissingNamesSafely) {
  std::vector<UsageRow> rows;
  for (const char* host : {"198.51.100.66", "198.51.100.99", "198.51.100.8"}) {
    rows.push_back(UsageRow{"", host, 1048576, 0});
  }
  pinClockForTesting(1709647629);
  const ipt_display_flags moreInfo{1, 0, 0};
  const ipt_display_flags nameOnly{0, 0, 1};
  const auto render = [&](ReportForm type, const ipt_display_flags* flags) {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    DisplayResults(type, rows, 1709647629, ReportTitles{"a", "b"}, flags, out);
    std::fclose(out);
    std::string result(text, size);
    std::free(text);
    return result;
  };
  const std::string html = render(ReportForm::kHtml, &moreInfo);
  const std::string console = render(ReportForm::kConsole, &nameOnly);
  pinClockForTesting(std::nullopt);

  const std::string cell = "<td class=\"rtitle\">";
  // The 27-character name gets the 26 characters that markup and address leave; the cut comes
  // before escaping, so no entity is broken.
  EXPECT_NE(html.find(cell + "<a href='#' title='&lt;script&gt;alert(&#39;x&#39;)&lt;/script'>"
                             "198.51.100.66</a></td>"),
            std::string::npos)
      << html;
  EXPECT_EQ(html.find("<script>"), std::string::npos);
  // The long name likewise.
  EXPECT_NE(html.find(cell + "<a href='#' title='" + kLongName.substr(0, 26) +
                      "'>198.51.100.99</a></td>"),
            std::string::npos)
      << html;
  EXPECT_NE(html.find(cell + "198.51.100.8</td>"), std::string::npos) << html;

  EXPECT_NE(console.find("[<script>alert('x')</script>]\t"), std::string::npos) << console;
  EXPECT_NE(console.find("[" + std::string(64, 'l') + "]\t"), std::string::npos) << console;
  EXPECT_NE(console.find("[198.51.100.8]\t"), std::string::npos) << console;
}

}  // namespace
