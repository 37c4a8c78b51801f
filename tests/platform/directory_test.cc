/*
 * Checks listDirectory on a temporary folder with known entries, and on a missing and a null path,
 * which give no value.
 */
#include "platform/directory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"

namespace {

TEST(ListDirectoryTest, EveryEntryName) {
  const TempDir temp("dir");
  const std::filesystem::path dir(temp.path());
  std::ofstream(dir / "b") << "x";
  std::ofstream(dir / "a") << "x";
  std::filesystem::create_directory(dir / "sub");
  auto names = listDirectory(temp.path().c_str());
  ASSERT_TRUE(names.has_value());
  // Sorted because a directory is read in no fixed order.
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{".", "..", "a", "b", "sub"}));
}

TEST(ListDirectoryTest, MissingDirectory) {
  // Cleared first, so that ENOENT can only come from the call.
  errno = 0;
  EXPECT_FALSE(listDirectory("/nonexistent-vellumtap-dir").has_value());
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(listDirectory(nullptr).has_value());
}

}  // namespace
