/*
 * Checks which dnsmasq configuration files are read, and in what order, against a folder of empty
 * files.
 */
#include "router/host_sources.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

TEST(HostSourcesTest, DnsmasqFolderIsReadInNameOrderWithoutTheNamesDnsmasqLeavesOut) {
  const TempDir dir("host-sources");
  const std::string folder = dir.path() + "/dnsmasq.d";
  const std::string conf = dir.path() + "/dnsmasq.conf";
  mkdir(folder.c_str(), 0755);
  mkdir((folder + "/sub").c_str(), 0755);
  for (const char* name : {"b.conf", "a.conf", ".hidden", "old~", "#edit#", "x.dpkg-dist",
                           "x.dpkg-old", "x.dpkg-new", "sub/inner.conf", "#one"}) {
    std::ofstream(folder + "/" + name);
  }
  // The main file does not exist yet, so it is not listed. The subfolder is not entered, and #one
  // stays because just names with # at both ends are dropped.
  EXPECT_EQ(dnsmasqFiles(conf, folder),
            (std::vector<std::string>{folder + "/#one", folder + "/a.conf", folder + "/b.conf"}));
  std::ofstream(conf.c_str());
  EXPECT_EQ(dnsmasqFiles(conf, folder).front(), conf);
  EXPECT_EQ(dnsmasqFiles(conf, dir.path() + "/none"), std::vector<std::string>{conf});
}

}  // namespace
