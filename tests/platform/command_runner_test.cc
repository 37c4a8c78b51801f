/*
 * Checks CommandPipe, which runs a child process and hands over its output, either through a shell
 * or as a program with its arguments. A typical test starts a child, reads its output to the end,
 * closes the pipe and looks at the wait status. Descriptors and children belong to the whole test
 * process, so several tests also check that none are left over for the next.
 */
#include "platform/command_runner.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>

#include "support/capture.h"

namespace {

// Reads until the output ends, which is when the last process holding the write end has closed it;
// more than 1 MiB fails the test.
std::string readAll(CommandPipe& pipe) {
  std::string text;
  EXPECT_TRUE(pipe.readOutput(text, 1 << 20));
  return text;
}

// The count includes "." and ".." and the descriptor of opendir itself, so only a comparison of
// two counts means anything.
int openDescriptorCount() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  while (readdir(dir) != nullptr) {
    ++count;
  }
  closedir(dir);
  return count;
}

// True when this process has no child left, finished or running.
bool noChildLeft() {
  // With WNOHANG, waitpid gives 0 while a child still runs and its pid once it has finished; only
  // ECHILD says that there is none.
  return waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD;
}

TEST(CommandPipeTest, ShellReadsOutputAndReportsExitStatus) {
  auto pipe = CommandPipe::shell("printf 'one\\ntwo\\n'; exit 3");
  ASSERT_NE(pipe, nullptr);
  EXPECT_EQ(readAll(*pipe), "one\ntwo\n");
  const int status = pipe->close();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  // A second close() gives the stored status again, and the stream is gone after the first.
  EXPECT_EQ(pipe->close(), status);
  EXPECT_EQ(pipe->stream(), nullptr);
  EXPECT_TRUE(noChildLeft());
}

TEST(CommandPipeTest, ShellLeavesStandardErrorAloneUnlessTheCommandJoinsIt) {
  FdCapture err(STDERR_FILENO);
  auto plain = CommandPipe::shell("echo out; echo to-stderr >&2");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(readAll(*plain), "out\n");
  plain->close();
  // Redirections apply from left to right: ">&2" sends the output to standard error, then "2>&1"
  // points standard error to where the output now goes, which is the same place. So "joined"
  // arrives in the capture and not in the pipe.
  auto joined = CommandPipe::shell("echo out; echo joined >&2 2>&1");
  ASSERT_NE(joined, nullptr);
  readAll(*joined);
  joined->close();
  EXPECT_EQ(err.text(), "to-stderr\njoined\n");
}

TEST(CommandPipeTest, ProgramJoinsStandardErrorToOutput) {
  auto pipe = CommandPipe::program({"sh", "-c", "echo out; echo err >&2; echo out2"});
  ASSERT_NE(pipe, nullptr);
  EXPECT_EQ(readAll(*pipe), "out\nerr\nout2\n");
  EXPECT_EQ(WEXITSTATUS(pipe->close()), 0);
}

TEST(CommandPipeTest, ProgramPassesEveryArgumentVerbatimWithoutAShell) {
  const std::string marker = ::testing::TempDir() + "vellumtap-runner-marker";
  // A marker left by an earlier run would look like a shell at work.
  unlink(marker.c_str());
  const std::string hostile = "198.51.100.7;touch " + marker;
  // printf repeats its format for each further argument, so every argument shows in brackets of
  // its own, and the empty one as "[]".
  auto pipe = CommandPipe::program(
      {"printf", "[%s]\\n", hostile, "$(touch " + marker + ")", "a b", "`x`|y>z", ""});
  ASSERT_NE(pipe, nullptr);
  EXPECT_EQ(readAll(*pipe), "[" + hostile + "]\n[$(touch " + marker + ")]\n[a b]\n[`x`|y>z]\n[]\n");
  pipe->close();
  EXPECT_NE(access(marker.c_str(), F_OK), 0) << "a shell ran the argument";
  // The file that "y>z" would have made in the current folder, had a shell read that argument.
  EXPECT_NE(access("z", F_OK), 0);
}

TEST(CommandPipeTest, ProgramThatCannotStartGivesNullAndLeavesNothingBehind) {
  const int before = openDescriptorCount();
  EXPECT_EQ(CommandPipe::program({"vellumtap-no-such-program-here"}), nullptr);
  EXPECT_EQ(CommandPipe::program({"/"}), nullptr);  // a directory
  EXPECT_EQ(CommandPipe::program({}), nullptr);
  EXPECT_EQ(openDescriptorCount(), before);
  EXPECT_TRUE(noChildLeft());
}

TEST(CommandPipeTest, ShellCommandThatIsMissingStillStartsAndFailsInTheShell) {
  FdCapture err(STDERR_FILENO);
  auto pipe = CommandPipe::shell("vellumtap-no-such-program-here");
  ASSERT_NE(pipe, nullptr);
  EXPECT_EQ(readAll(*pipe), "");
  // 127 is the shell's status for a command it cannot find. The shell itself did start, hence a
  // pipe here where program() gives null.
  EXPECT_EQ(WEXITSTATUS(pipe->close()), 127);
}

TEST(CommandPipeTest, DestroyingAnUnreadPipeEndsTheChildWithoutHanging) {
  {
    // yes writes forever, so waiting for it with the pipe still open and unread would never end.
    auto endless = CommandPipe::shell("yes");
    ASSERT_NE(endless, nullptr);
    char line[8];
    ASSERT_NE(std::fgets(line, sizeof line, endless->stream()), nullptr);
  }
  EXPECT_TRUE(noChildLeft());
}

TEST(CommandPipeTest, DiscardOutputLetsTheCommandFinishItsWork) {
  const std::string marker = ::testing::TempDir() + "vellumtap-runner-finished";
  unlink(marker.c_str());
  // The marker is made after the last line of output. If the pipe were closed early, SIGPIPE would
  // end the shell before it got there.
  auto pipe = CommandPipe::shell(
      "i=0; while [ $i -lt 2000 ]; do echo line $i; i=$((i+1)); done; touch " + marker);
  ASSERT_NE(pipe, nullptr);
  pipe->discardOutput();
  EXPECT_EQ(WEXITSTATUS(pipe->close()), 0);
  EXPECT_EQ(access(marker.c_str(), F_OK), 0);
  unlink(marker.c_str());
}

TEST(CommandPipeTest, NoDescriptorLeaksIntoChildrenOrOutlivesThePipe) {
  const int before = openDescriptorCount();
  auto first = CommandPipe::shell("sleep 0.2");
  ASSERT_NE(first, nullptr);
  // An inherited descriptor keeps its number, so the second shell can look for the first pipe
  // under this number among its own descriptors.
  const int firstFd = fileno(first->stream());
  // A second child must not hold the first pipe: it would keep the first command's reader
  // from ever seeing the end of its output.
  auto second = CommandPipe::shell("test -e /proc/$$/fd/" + std::to_string(firstFd) +
                                   " && echo leaked || echo clean");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(readAll(*second), "clean\n");
  second->close();
  first.reset();
  EXPECT_EQ(openDescriptorCount(), before);
  EXPECT_TRUE(noChildLeft());
}

TEST(CommandPipeTest, CapturedStandardErrorIsKeptApartAndReadOnceTheChildHasEnded) {
  auto pipe = CommandPipe::shell("echo out; echo 'no chain' >&2; exit 2", ErrorOutput::kCapture);
  ASSERT_NE(pipe, nullptr);
  EXPECT_EQ(readAll(*pipe), "out\n");
  EXPECT_EQ(describeWaitStatus(pipe->close()), "exit status 2");
  // Asked for only after close(), since the text is read when the child has ended.
  EXPECT_EQ(pipe->errorText(), "no chain\n");

  // Far more than a pipe holds, written before the output: read while the output is still
  // being read, it would stall the child. Only its start is kept.
  auto loud = CommandPipe::shell("head -c 300000 /dev/zero | tr '\\0' e >&2; echo done",
                                 ErrorOutput::kCapture);
  ASSERT_NE(loud, nullptr);
  EXPECT_EQ(readAll(*loud), "done\n");
  EXPECT_TRUE(exitedCleanly(loud->close()));
  EXPECT_EQ(loud->errorText(), std::string(CommandPipe::kErrorTextLimit, 'e'));
  EXPECT_TRUE(noChildLeft());
}

TEST(CommandPipeTest, ReadOutputStopsAtItsLimit) {
  auto pipe = CommandPipe::shell("head -c 100000 /dev/zero");
  ASSERT_NE(pipe, nullptr);
  std::string text;
  // False tells the caller that the output was cut: 100000 bytes against a limit of 50000. The
  // close() below must then cope with the unread rest.
  EXPECT_FALSE(pipe->readOutput(text, 50000));
  EXPECT_LE(text.size(), 50000u);
  pipe->close();
  EXPECT_TRUE(noChildLeft());
}

TEST(CommandPipeTest, ChildrenGetSigpipeBackAtItsDefault) {
  // The program ignores SIGPIPE; its children must not inherit that.
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  // An ignored signal stays ignored across exec, so the default has to be set for the child. With
  // it the shell kills itself before the echo; otherwise "survived" would be read.
  auto pipe = CommandPipe::shell("kill -PIPE $$; echo survived");
  ASSERT_NE(pipe, nullptr);
  EXPECT_EQ(readAll(*pipe), "");
  EXPECT_EQ(describeWaitStatus(pipe->close()), "signal " + std::to_string(SIGPIPE));
  // The setting is the whole process's, so later tests need the earlier one back.
  std::signal(SIGPIPE, previous);
}

}  // namespace
