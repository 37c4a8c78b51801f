#include "accounting/host_index.h"

#include <algorithm>

void HostIndex::clear() {
  if (count_ > 0) {
    std::fill(slots_.begin(), slots_.end(), Slot{});
    count_ = 0;
  }
}

// FNV-1a over the text in lower case, so that two spellings of one host meet in one slot.
std::uint32_t HostIndex::hashOf(std::string_view host) {
  std::uint64_t hash = 14695981039346656037ull;
  for (char c : host) {
    hash = (hash ^ static_cast<unsigned char>(asciiLower(c))) * 1099511628211ull;
  }
  return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

void HostIndex::grow() {
  std::vector<Slot> old(std::max<std::size_t>(16, slots_.size() * 2));
  old.swap(slots_);
  const std::size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.position == 0) {
      continue;
    }
    std::size_t i = slot.hash & mask;
    while (slots_[i].position != 0) {
      i = (i + 1) & mask;
    }
    slots_[i] = slot;
  }
}
