#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// Captures what the code under test writes to standard output or standard error (the file
// descriptor, so printf, puts and perror are all caught) while the object lives; text() ends
// the capture and returns it.
class FdCapture {
 public:
  explicit FdCapture(int fd = STDOUT_FILENO) : fd_(fd) {
    std::fflush(nullptr);
    char path[] = "/tmp/vellumtap-capture-XXXXXX";
    tmp_ = mkstemp(path);
    unlink(path);
    saved_ = dup(fd_);
    dup2(tmp_, fd_);
  }
  ~FdCapture() { text(); }

  std::string text() {
    if (saved_ < 0) {
      return result_;
    }
    std::fflush(nullptr);
    dup2(saved_, fd_);
    close(saved_);
    saved_ = -1;
    lseek(tmp_, 0, SEEK_SET);
    char buffer[4096];
    ssize_t n;
    while ((n = read(tmp_, buffer, sizeof buffer)) > 0) {
      result_.append(buffer, static_cast<std::size_t>(n));
    }
    close(tmp_);
    return result_;
  }

 private:
  int fd_;
  int tmp_ = -1;
  int saved_ = -1;
  std::string result_;
};

// Sets TZ for the life of the object (tzset included) and restores it afterwards.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    const char* old = std::getenv("TZ");
    hadOld_ = old != nullptr;
    if (hadOld_) {
      old_ = old;
    }
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (hadOld_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool hadOld_ = false;
  std::string old_;
};
