#pragma once

#include <initializer_list>
#include <string>
#include <vector>

// A mutable argc/argv pair built from strings; argv[0] is the program name. Copies point into
// their own strings, so tables of cases can hold them.
class Args {
 public:
  Args(std::initializer_list<std::string> words) : words_(words) { point(); }
  Args(const Args& other) : words_(other.words_) { point(); }
  Args& operator=(const Args& other) {
    words_ = other.words_;
    point();
    return *this;
  }
  int argc() const { return static_cast<int>(words_.size()); }
  char** argv() { return pointers_.data(); }

 private:
  void point() {
    pointers_.clear();
    for (std::string& word : words_) {
      pointers_.push_back(word.data());
    }
    pointers_.push_back(nullptr);
  }

  std::vector<std::string> words_;
  std::vector<char*> pointers_;
};
