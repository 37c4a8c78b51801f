#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/text.h"

// Hosts are written the same way in every listing, so an exact match is the usual answer (an
// index settles every other case). Neighbouring hosts mostly differ in their last character,
// which is looked at first.
inline bool sameHostText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && (a.empty() || a.back() == b.back()) &&
         std::memcmp(a.data(), b.data(), a.size()) == 0;
}

// Where each host of a list stands, found by its text with letter case aside (the way a host is
// told from another everywhere). The texts stay in the caller's list; the index keeps only their
// positions and hashes, so it is cleared and refilled without allocating once it has grown.
class HostIndex {
 public:
  // The position of host when the index holds it; otherwise host is added at position, which is
  // returned. textAt(p) gives the text of the host at position p.
  template <typename TextAt>
  std::size_t findOrAdd(std::string_view host, std::size_t position, const TextAt& textAt) {
    if ((count_ + 1) * 2 > slots_.size()) {
      grow();
    }
    const std::uint32_t hash = hashOf(host);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (slot.position == 0) {
        slot = Slot{hash, static_cast<std::uint32_t>(position + 1)};
        ++count_;
        return position;
      }
      if (slot.hash == hash && equalsIgnoreCase(textAt(slot.position - 1), host)) {
        return slot.position - 1;
      }
    }
  }

  // The position of host when the index holds it.
  template <typename TextAt>
  std::optional<std::size_t> find(std::string_view host, const TextAt& textAt) const {
    if (slots_.empty()) {
      return std::nullopt;
    }
    const std::uint32_t hash = hashOf(host);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (slot.position == 0) {
        return std::nullopt;
      }
      if (slot.hash == hash && equalsIgnoreCase(textAt(slot.position - 1), host)) {
        return slot.position - 1;
      }
    }
  }

  // Forgets every host, keeping the memory.
  void clear();
  bool empty() const { return count_ == 0; }

 private:
  // position is one more than the host's, so that 0 marks a free slot.
  struct Slot {
    std::uint32_t hash = 0;
    std::uint32_t position = 0;
  };

  static std::uint32_t hashOf(std::string_view host);
  void grow();

  std::vector<Slot> slots_;  // a power of two in size, at most half full
  std::size_t count_ = 0;
};
