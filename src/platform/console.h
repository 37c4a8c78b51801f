#pragma once

#include <cstdio>
#include <string>

// Where a run writes everything that is not its result: the version line, progress lines,
// echoed statements and error lines. Standard output for the console commands; standard error
// when standard output carries a page or a machine format, so that `vellumtap ... > page.html`
// holds the page alone.
std::FILE* messageStream();
void setMessageStream(std::FILE* stream);

// The stream goes to /dev/null: what is written to it is discarded unread.
bool writesToNullDevice(std::FILE* stream);

// printf to the message stream, then flush it: a line must be out before the next step, which
// may be a child process writing to the same terminal or a crash.
void sayLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

// fflush, keeping why a flush of standard output failed for standardOutputWritten: the stream
// itself keeps only that a write failed.
int flushOutput(std::FILE* stream);

// Flushes standard output and tells whether everything the run wrote there arrived. When not,
// *reason is the system's error text, or empty when the failed write is too far back to know.
bool standardOutputWritten(std::string* reason);

// A failure line ("SQL error: %s\n", "Can't open database: ...", "Can't open pipe ..."), printed
// on the message stream and flushed; while a FailuresOnStandardError lives it is repeated once on
// standard error, unless the message stream is standard error already.
void sayFailure(const char* format, ...) __attribute__((format(printf, 1, 2)));

// For a run whose standard output goes to a file that nobody reads, as a timer's does: its
// failure lines also reach standard error (the journal) while this lives.
class FailuresOnStandardError {
 public:
  FailuresOnStandardError();
  ~FailuresOnStandardError();
  FailuresOnStandardError(const FailuresOnStandardError&) = delete;
  FailuresOnStandardError& operator=(const FailuresOnStandardError&) = delete;

 private:
  bool previous_;
};

// Sends messages to stream for its lifetime, then back to where they went before.
class ScopedMessageStream {
 public:
  explicit ScopedMessageStream(std::FILE* stream) : previous_(messageStream()) {
    setMessageStream(stream);
  }
  ~ScopedMessageStream() { setMessageStream(previous_); }
  ScopedMessageStream(const ScopedMessageStream&) = delete;
  ScopedMessageStream& operator=(const ScopedMessageStream&) = delete;

 private:
  std::FILE* previous_;
};
