#include "platform/atomic_file.h"
#include "support/temp_dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

class AtomicFileTest : public ::testing::Test {
 protected:
  static std::string contents(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::vector<std::string> names() const {
    std::vector<std::string> result;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      result.push_back(entry.path().filename().string());
    }
    std::sort(result.begin(), result.end());
    return result;
  }

  TempDir temp_{"atomic"};
  std::string dir_ = temp_.path();
};

// A reader that has the old file open keeps reading the old file whole: the new one is
// renamed over the name, never written into the old one.
TEST_F(AtomicFileTest, ReplacesTheFileWithoutTouchingTheOldOne) {
  const std::string path = dir_ + "/u.prom";
  std::string error;
  ASSERT_TRUE(replaceFileAtomically(path, "old text\n", &error)) << error;
  const int reader = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(replaceFileAtomically(path, "new\n", &error)) << error;
  char buffer[32] = {};
  EXPECT_EQ(::read(reader, buffer, sizeof buffer), 9);
  EXPECT_STREQ(buffer, "old text\n");
  ::close(reader);
  EXPECT_EQ(contents(path), "new\n");
  EXPECT_EQ(names(), std::vector<std::string>{"u.prom"});
}

TEST_F(AtomicFileTest, NewFileGetsTheModeTheUmaskGives) {
  const mode_t saved = ::umask(027);
  std::string error;
  const bool ok = replaceFileAtomically(dir_ + "/u.prom", "x", &error);
  ::umask(saved);
  ASSERT_TRUE(ok) << error;
  struct stat info {};
  ASSERT_EQ(::stat((dir_ + "/u.prom").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST_F(AtomicFileTest, FailureLeavesNoTemporaryFileAndSaysWhy) {
  std::string error;
  EXPECT_FALSE(replaceFileAtomically(dir_ + "/missing/u.prom", "x", &error));
  EXPECT_NE(error.find("missing/u.prom"), std::string::npos) << error;

  // A folder in the file's place: the rename is what fails, after the data was written.
  fs::create_directories(dir_ + "/u.prom/inside");
  error.clear();
  EXPECT_FALSE(replaceFileAtomically(dir_ + "/u.prom", "x", &error));
  EXPECT_NE(error.find("cannot rename"), std::string::npos) << error;
  EXPECT_EQ(names(), std::vector<std::string>{"u.prom"});
}

}  // namespace
