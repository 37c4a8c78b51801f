#include "dns/log_reader.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

class LogReaderTest : public ::testing::Test {
 protected:
  std::string write(const char* name, const std::string& bytes) {
    const std::string path = folder_ + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string writeGzip(const char* name, const std::string& text) {
    const std::string path = folder_ + "/" + name;
    gzFile file = gzopen(path.c_str(), "wb");
    EXPECT_NE(file, nullptr);
    EXPECT_EQ(gzwrite(file, text.data(), static_cast<unsigned>(text.size())),
              static_cast<int>(text.size()));
    EXPECT_EQ(gzclose(file), Z_OK);
    return path;
  }
  static std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Every piece of the log, and its failure ("" after a clean end).
  static std::vector<std::string> pieces(const std::string& path, std::string* failure) {
    std::string error;
    const auto log = LogReader::open(path.c_str(), &error);
    EXPECT_NE(log, nullptr) << error;
    std::vector<std::string> out;
    std::string_view piece;
    while (log != nullptr && log->next(piece)) {
      out.emplace_back(piece);
    }
    *failure = log != nullptr ? log->failure() : error;
    return out;
  }

  TempDir temp_{"logreader"};
  std::string folder_ = temp_.path();
};

TEST_F(LogReaderTest, ACompressedLogReadsAsThePlainOneInTheSamePieces) {
  std::string text = "first\n" + std::string(1022 + 10, 'x') + "\n\nlast without end";
  for (int i = 0; i < 5000; ++i) {
    text += "\nApr 25 10:15:32 router dnsmasq[1]: query[A] site" + std::to_string(i) + ".example";
  }
  std::string plainFailure;
  std::string gzipFailure;
  const auto plain = pieces(write("messages.1", text), &plainFailure);
  const auto gzip = pieces(writeGzip("messages.1.gz", text), &gzipFailure);
  EXPECT_EQ(plain, gzip);
  EXPECT_EQ(plain[1], std::string(1022, 'x'));
  EXPECT_EQ(plain[2], std::string(10, 'x') + "\n");
  EXPECT_EQ(plainFailure, "");
  EXPECT_EQ(gzipFailure, "");
}

TEST_F(LogReaderTest, DamagedCompressedDataStopsWithAReasonAfterTheLinesBeforeIt) {
  std::string text;
  for (int i = 0; i < 20000; ++i) {
    text += "Apr 25 10:15:32 router dnsmasq[1]: query[A] site" + std::to_string(i) + ".example\n";
  }
  const std::string whole = bytesOf(writeGzip("whole.gz", text));
  std::string failure;
  const auto cut = pieces(write("cut.gz", whole.substr(0, whole.size() / 2)), &failure);
  EXPECT_GT(cut.size(), 100u);
  EXPECT_LT(cut.size(), 20000u);
  EXPECT_EQ(cut.back(), "Apr 25 10:15:32 router dnsmasq[1]: query[A] site" +
                            std::to_string(cut.size() - 1) + ".example\n");
  EXPECT_EQ(failure, "unexpected end of file");

  std::string flipped = whole;
  for (std::size_t i = flipped.size() / 3; i < flipped.size() / 3 + 16; ++i) {
    flipped[i] = static_cast<char>(~flipped[i]);
  }
  pieces(write("flipped.gz", flipped), &failure);
  EXPECT_NE(failure, "");
}

TEST_F(LogReaderTest, RefusesWhatCannotBeOpenedOrIsNoGzipData) {
  const struct {
    std::string path;
    const char* reason;
  } cases[] = {
      {folder_ + "/missing.log", "No such file or directory"},
      {folder_ + "/missing.gz", "No such file or directory"},
      {write("plain.gz", "Apr 25 10:15:32 query[A] a.example from 198.51.100.1\n"),
       "not in gzip format"},
      {write("empty.gz", ""), "not in gzip format"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(LogReader::open(c.path.c_str(), &error), nullptr) << c.path;
    EXPECT_EQ(error, c.reason) << c.path;
  }
}

}  // namespace
