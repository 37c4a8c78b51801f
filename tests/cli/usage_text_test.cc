/*
 * Prints the version line and the whole usage text into temporary files and compares them with a
 * pattern and a golden file. The first line changes with each build, so it is matched by its form,
 * while the rest must agree byte for byte once the program name is filled in.
 */
#include "cli/usage_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace {

std::string captured(void (*print)(const char*, std::FILE*), const char* programName) {
  std::FILE* file = std::tmpfile();
  print(programName, file);
  // A stream must be flushed or repositioned between writing and reading.
  std::fflush(file);
  std::rewind(file);
  std::string text;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    text.append(buffer, n);
  }
  std::fclose(file);
  return text;
}

std::string golden(const std::string& programName) {
  // If the file cannot be opened the result is empty, and the comparison fails.
  std::ifstream in(VELLUMTAP_SOURCE_DIR "/tests/cli/usage.golden", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::string result = text.str();
  const std::string placeholder = "@PROG@";
  // The search goes on behind the inserted name, so a name containing the placeholder could not
  // loop forever.
  for (std::size_t at = result.find(placeholder); at != std::string::npos;
       at = result.find(placeholder, at + programName.size())) {
    result.replace(at, placeholder.size(), programName);
  }
  return result;
}

// The build stamp is the compiler's __DATE__ and __TIME__ as they come: "Nov  6 2010 12:09:52".
const std::regex kVersionLine(
    "vellumtap v1\\.3\\.3 \\[(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 1-3][0-9] "
    "[0-9]{4} [0-2][0-9]:[0-5][0-9]:[0-5][0-9]\\]\n");

TEST(UsageTextTest, VersionLineCarriesTheBuildStamp) {
  // Adapts printAppVersion, which takes no program name, to the signature that captured() calls.
  const std::string line =
      captured([](const char*, std::FILE* out) { printAppVersion(out); }, nullptr);
  EXPECT_TRUE(std::regex_match(line, kVersionLine)) << line;
}

TEST(UsageTextTest, WholeTextMatchesTheGoldenWithTheProgramNameAsTyped) {
  for (const char* programName : {"vellumtap", "./build/vellumtap", "/usr/sbin/vt"}) {
    const std::string text = captured(printUsage, programName);
    const std::size_t firstLineEnd = text.find('\n');
    ASSERT_NE(firstLineEnd, std::string::npos);
    // The extra character keeps the newline, which the pattern requires.
    EXPECT_TRUE(std::regex_match(text.substr(0, firstLineEnd + 1), kVersionLine));
    EXPECT_EQ(text.substr(firstLineEnd + 1), golden(programName)) << programName;
  }
}

}  // namespace
