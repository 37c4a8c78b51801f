/*
 * Exercises the log reader on files written into a temporary folder, both plain and
 * gzip-compressed. Each case writes its bytes, opens the file through the reader and drains it,
 * then compares the lines handed out, the number read and the reason for stopping. The line count
 * includes lines that were passed over, so it can be larger than the number of lines returned. A
 * file that cannot be opened yields no reader and a reason, whereas damage found later ends the
 * reading with a failure text.
 */
#include "dns/log_reader.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

class LogReaderTest : public ::testing::Test {
 protected:
  std::string write(const char* name, const std::string& bytes) {
    const std::string path = folder_ + "/" + name;
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the path is handed to a reader. Binary mode keeps the bytes as given.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string writeGzip(const char* name, const std::string& text) {
    const std::string path = folder_ + "/" + name;
    gzFile file = gzopen(path.c_str(), "wb");
    EXPECT_NE(file, nullptr);
    EXPECT_EQ(gzwrite(file, text.data(), static_cast<unsigned>(text.size())),
              static_cast<int>(text.size()));
    // Closing writes out the remaining compressed data and the gzip trailer; until then the file
    // is incomplete. With empty text this still produces a valid gzip file, unlike the zero-byte
    // empty.gz used further down.
    EXPECT_EQ(gzclose(file), Z_OK);
    return path;
  }
  static std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Every line the reader gives, its failure ("" after a clean end) and how many it read.
  static std::vector<std::string> lines(const std::string& path, std::string* failure,
                                        long* read = nullptr) {
    std::string error;
    const auto log = LogReader::open(path.c_str(), &error);
    // An ASSERT cannot be used in a function that returns a value, so the code below has to cope
    // with a null reader: it returns no lines, the open error and a count of -1.
    EXPECT_NE(log, nullptr) << error;
    std::vector<std::string> out;
    std::string_view line;
    while (log != nullptr && log->next(line)) {
      out.emplace_back(line);
    }
    *failure = log != nullptr ? log->failure() : error;
    if (read != nullptr) {
      *read = log != nullptr ? log->linesRead() : -1;
    }
    return out;
  }

  TempDir temp_{"logreader"};
  // Initialised from temp_, so it must stay declared after it.
  std::string folder_ = temp_.path();
};

TEST_F(LogReaderTest, ALineOverTheLimitIsPassedOverWholeInPlainAndCompressedLogs) {
  const std::size_t limit = kMaxLogLineLength;
  const std::string fits(limit, 'x');
  const std::string over(limit + 1, 'x');
  // A program that writes a long line to the system log decides what follows the limit.
  const std::string forged =
      "Apr 25 10:00:01 router dnsmasq[1]: query[A] injected.example from "
      "198.51.100.99";
  // Short lines up to just before the reader's first block ends, so that the next line crosses
  // from one block into the next.
  std::string filler;
  std::vector<std::string> fillerLines;
  // Each filler line is two bytes, so the loop stops at 65530 bytes, or 32765 lines, six bytes
  // short of 64 KiB.
  while (filler.size() < 64 * 1024 - 6) {
    filler += "f\n";
    fillerLines.emplace_back("f\n");
  }
  // Takes its vectors by value, so fillerLines stays unchanged for the second case that uses it.
  const auto after = [](std::vector<std::string> lines, std::vector<std::string> more) {
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
  };
  // The limit leaves out the newline but counts a carriage return, so a line at the limit that
  // ends in "\r\n" is dropped. A NUL byte ends the text handed out, yet the bytes behind it still
  // count towards the length. The s suffix keeps such literals from being cut at the NUL. An
  // overlong line counts once in read, however many limits or blocks it spans.
  const struct {
    const char* name;
    std::string log;
    std::vector<std::string> lines;
    long read;
  } cases[] = {
      {"one under the limit",
       std::string(limit - 1, 'x') + "\nnext\n",
       {std::string(limit - 1, 'x') + "\n", "next\n"},
       2},
      {"at the limit", fits + "\nnext\n", {fits + "\n", "next\n"}, 2},
      {"at the limit, the log's last", fits, {fits}, 1},
      {"one over", over + "\nnext\n", {"next\n"}, 2},
      {"one over, the log's last", "first\n" + over, {"first\n"}, 2},
      {"at the limit with a carriage return", fits + "\r\nnext\n", {"next\n"}, 2},
      {"two limits and more", std::string(2 * limit + 5, 'x') + "\nnext", {"next"}, 2},
      {"longer than a block", std::string(200'000, 'x') + "\n\nnext\n", {"\n", "next\n"}, 3},
      {"a query line after a pad",
       std::string(limit, 'p') + forged + "\n" + forged + "\n",
       {forged + "\n"},
       2},
      {"a pad behind a NUL byte", "a\0"s + std::string(limit, 'p') + forged + "\n", {}, 1},
      {"a NUL byte in a line that fits", "ab\0cd\nnext\n"s, {"ab", "next\n"}, 2},
      {"at the limit across two blocks", filler + fits + "\nnext\n",
       after(fillerLines, {fits + "\n", "next\n"}), static_cast<long>(fillerLines.size()) + 2},
      {"one over across two blocks", filler + over + "\nnext\n", after(fillerLines, {"next\n"}),
       static_cast<long>(fillerLines.size()) + 2},
      {"empty", "", {}, 0},
  };
  for (const auto& c : cases) {
    for (const bool compressed : {false, true}) {
      const std::string path = compressed ? writeGzip("case.gz", c.log) : write("case.log", c.log);
      std::string failure;
      long read = -1;
      EXPECT_EQ(lines(path, &failure, &read), c.lines) << c.name << (compressed ? " (gz)" : "");
      EXPECT_EQ(read, c.read) << c.name << (compressed ? " (gz)" : "");
      EXPECT_EQ(failure, "") << c.name;
    }
  }
}

TEST_F(LogReaderTest, DamagedCompressedDataStopsWithAReasonAfterTheLinesBeforeIt) {
  std::string text;
  for (int i = 0; i < 20000; ++i) {
    text += "Apr 25 10:15:32 router dnsmasq[1]: query[A] site" + std::to_string(i) + ".example\n";
  }
  const std::string whole = bytesOf(writeGzip("whole.gz", text));
  std::string failure;
  // Half of the compressed file still holds many whole lines. The last one returned must carry the
  // number size() - 1, which shows that no half line was handed out at the break.
  const auto cut = lines(write("cut.gz", whole.substr(0, whole.size() / 2)), &failure);
  EXPECT_GT(cut.size(), 100u);
  EXPECT_LT(cut.size(), 20000u);
  EXPECT_EQ(cut.back(), "Apr 25 10:15:32 router dnsmasq[1]: query[A] site" +
                            std::to_string(cut.size() - 1) + ".example\n");
  EXPECT_EQ(failure, "unexpected end of file");

  std::string flipped = whole;
  // Inverts 16 bytes a third of the way in, past the header. Which error this causes depends on
  // the data, so only the presence of a reason is checked.
  for (std::size_t i = flipped.size() / 3; i < flipped.size() / 3 + 16; ++i) {
    flipped[i] = static_cast<char>(~flipped[i]);
  }
  lines(write("flipped.gz", flipped), &failure);
  EXPECT_NE(failure, "");
}

TEST_F(LogReaderTest, RefusesWhatCannotBeOpenedOrIsNoGzipData) {
  // The .gz name decides how a file is read: the same kind of plain text that is accepted as
  // case.log is refused here.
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
