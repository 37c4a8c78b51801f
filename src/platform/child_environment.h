#pragma once

#include <string>
#include <vector>

// The environment every child process starts with: this program's own, except that PATH ends in
// /usr/sbin and /sbin when it lacks them. Cron's PATH (/usr/bin:/bin) does not name the
// directories that hold iptables; appending them keeps every program found earlier on the PATH
// (a test's stand-in, the user's own build) ahead of the system's.
class ChildEnvironment {
 public:
  ChildEnvironment();
  ChildEnvironment(const ChildEnvironment&) = delete;
  ChildEnvironment& operator=(const ChildEnvironment&) = delete;

  // For execve: "NAME=VALUE" entries, null-terminated; valid while this object lives.
  char* const* entries() const { return pointers_.data(); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::vector<std::string> entries_;
  std::vector<char*> pointers_;
};

// path (nullptr when PATH is unset) with /usr/sbin and then /sbin appended when it does not
// already name them. An unset PATH stands for the C library's default, /bin:/usr/bin.
std::string pathWithSystemDirectories(const char* path);

// The executable regular file that name stands for when searched on path, as execvp searches
// it (an empty element is the current directory); a name holding a '/' stands for itself.
// Empty when there is none.
std::string findOnPath(const std::string& name, const std::string& path);
