/*
 * Checks the PATH that children are given and how a program is found on one.
 * pathWithSystemDirectories and findOnPath are called directly, while other checks change this
 * process's PATH and start real children to see what reaches them.
 */
#include "platform/child_environment.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/command_runner.h"
#include "support/temp_dir.h"

namespace {

std::string readAll(CommandPipe& pipe) {
  std::string text;
  EXPECT_TRUE(pipe.readOutput(text, 1 << 20));
  return text;
}

TEST(ChildEnvironmentTest, SystemFoldersAreAppendedToPathWhenAbsent) {
  struct Case {
    const char* path;  // nullptr: PATH unset
    const char* want;
  };
  // Whole entries are compared: /usr/sbin2 does not stand for /usr/sbin, but /usr/sbin/ with its
  // slash does. A folder already there keeps its place, so "/sbin:/usr/bin" gains only /usr/sbin.
  // An empty PATH gets no leading colon, which would mean the current folder.
  const Case cases[] = {
      {"/usr/bin:/bin", "/usr/bin:/bin:/usr/sbin:/sbin"},  // cron's
      {"/opt/stand-ins:/usr/bin", "/opt/stand-ins:/usr/bin:/usr/sbin:/sbin"},
      {"/sbin:/usr/bin", "/sbin:/usr/bin:/usr/sbin"},
      {"/usr/sbin/:/sbin", "/usr/sbin/:/sbin"},
      {"/usr/sbin2:/opt/sbin", "/usr/sbin2:/opt/sbin:/usr/sbin:/sbin"},
      {"", "/usr/sbin:/sbin"},
      {nullptr, "/bin:/usr/bin:/usr/sbin:/sbin"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pathWithSystemDirectories(c.path), c.want) << (c.path ? c.path : "(unset)");
  }
}

class ChildPathTest : public ::testing::Test {
 protected:
  // Kept as a copy, because a later setenv may invalidate the pointer that getenv returned.
  void SetUp() override { saved_ = std::getenv("PATH"); }
  void TearDown() override { setenv("PATH", saved_.c_str(), 1); }
  void standIn(const std::string& name, const std::string& script) {
    const std::string file = dir_ + "/" + name;
    // The stream is a temporary, so the script is written and closed by the end of this statement,
    // before anything runs it.
    std::ofstream(file) << "#!/bin/sh\n" << script << "\n";
    chmod(file.c_str(), 0755);
  }
  TempDir temp_{"path"};
  std::string dir_ = temp_.path();
  std::string saved_;
};

TEST_F(ChildPathTest, ChildrenSeeTheSystemFoldersAfterTheirOwnPathAndTheRestOfTheEnvironment) {
  setenv("PATH", "/usr/bin:/bin", 1);
  setenv("VELLUMTAP_TEST_VALUE", "kept", 1);
  auto shell = CommandPipe::shell("echo \"$PATH $VELLUMTAP_TEST_VALUE\"");
  ASSERT_NE(shell, nullptr);
  EXPECT_EQ(readAll(*shell), "/usr/bin:/bin:/usr/sbin:/sbin kept\n");
  unsetenv("VELLUMTAP_TEST_VALUE");
}

TEST_F(ChildPathTest, ProgramsAreFoundOnTheChildrensPathAndAStandInFirstWins) {
  standIn("vellumtap-stand-in", "echo stand-in");
  setenv("PATH", (dir_ + ":/usr/bin:/bin").c_str(), 1);
  auto program = CommandPipe::program({"vellumtap-stand-in"});
  ASSERT_NE(program, nullptr);
  EXPECT_EQ(readAll(*program), "stand-in\n");
  program->close();
  // A folder that is appended is searched too: here the stand-in's folder stands for /sbin.
  EXPECT_EQ(findOnPath("vellumtap-stand-in", "/usr/bin:" + dir_), dir_ + "/vellumtap-stand-in");
  EXPECT_EQ(findOnPath("vellumtap-stand-in", "/usr/bin:/bin"), "");
  // A name with a slash comes back unchanged, without a search.
  EXPECT_EQ(findOnPath("./relative/name", "/usr/bin"), "./relative/name");
  // Not executable, or a folder: passed over.
  std::ofstream(dir_ + "/plain") << "x";
  // The folder has its execute bits set, so a check of the mode bits alone would take it for a
  // program.
  mkdir((dir_ + "/folder").c_str(), 0755);
  EXPECT_EQ(findOnPath("plain", dir_), "");
  EXPECT_EQ(findOnPath("folder", dir_), "");
}

}  // namespace
