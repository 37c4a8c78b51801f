#pragma once

#include <fstream>
#include <sstream>
#include <string>

// The text of a file under tests/fixtures, or "" when it cannot be read (the test then fails on
// what it expects of the text).
inline std::string fixtureText(const std::string& name) {
  std::ifstream in(std::string(VELLUMTAP_SOURCE_DIR "/tests/fixtures/") + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}
