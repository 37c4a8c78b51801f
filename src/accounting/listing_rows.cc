#include "accounting/listing_rows.h"

#include <cstdio>
#include <string>

#include "accounting/byte_text.h"
#include "accounting/host_address.h"
#include "accounting/listing_columns.h"
#include "platform/text.h"

namespace {

// Every field of a rule row is shorter than these; a longer host text is refused, a longer
// counter cut.
constexpr std::size_t kAddressField = kLongestAddressText;
constexpr std::size_t kCounterField = 24;

// Whether a row counts for its destination (incoming) rather than its source. When the caller
// leaves it to the row, any address as source makes it incoming; any other row (any address as
// destination, or two specific addresses) is the source's outgoing traffic.
bool isIncoming(int direction, std::string_view source) {
  if (direction != UNKNOWN_DATA) {
    return direction == INCOMING_DATA;
  }
  return isAnyAddress(source);
}

// The text a row names its host by: the other side of each row is any address.
bool isHost(std::string_view text) {
  return !text.empty() && !isAnyAddress(text);
}

// A host text with a NUL would be cut short by every C string that holds it.
bool holdsNul(std::string_view text) {
  return text.find('\0') != std::string_view::npos;
}

}  // namespace

void ListingRows::restart(const char* name, int direction) {
  name_ = name;
  direction_ = direction;
  rows_ = 0;
  guesses_ = size_;
  size_ = 0;
  last_ = 0;
  guessed_ = true;
  index_.clear();
}

void ListingRows::addLine(const ListingLine& line) {
  if (line.count == 0) {
    return;  // a blank line
  }
  const std::size_t source = sourceColumnOf(line);
  if (source == 0) {
    passOver(line);
    return;
  }
  ++rows_;
  // The source is looked at only when the row decides the direction.
  const bool incoming = direction_ == UNKNOWN_DATA ? isIncoming(direction_, line.token(source))
                                                   : direction_ == INCOMING_DATA;
  const std::string_view host = line.token(incoming ? source + 1 : source);
  // A host text longer than its field is refused rather than cut: two long texts that share
  // their first 45 characters would otherwise be counted as one host.
  if (isHost(host) && host.size() <= kAddressField && !(line.mayHoldNul && holdsNul(host))) {
    add(incoming, host, counterBytes(line.token(1).substr(0, kCounterField)));
  }
}

void ListingRows::addCounter(bool incoming, std::string_view host, Bytes bytes) {
  if (isHost(host)) {
    add(incoming, host, bytes);
  }
}

void ListingRows::passOver(const ListingLine& line) const {
  if (name_ == nullptr) {
    return;  // the listing is being read again: its lines were reported the first time
  }
  std::fflush(stdout);
  std::fprintf(stderr, "vellumtap: %s line %zu is not a rule row, passed over: [%s]\n", name_,
               line.number, quoteOf(line).c_str());
}

ListedCounters ListingRows::take() {
  hosts_.resize(size_);
  ListedCounters taken = std::move(hosts_);
  hosts_ = {};
  size_ = 0;
  restart(name_, direction_);
  return taken;
}

void ListingRows::add(bool incoming, std::string_view host, Bytes bytes) {
  // An IPv6 host is kept in one text however the listing wrote it, so that it matches the names
  // and static entries of the same host.
  std::string canonical;
  if (host.find(':') != std::string_view::npos) {
    canonical = canonicalHost(host);
    host = canonical;
  }
  HostCounters& counters = hosts_[entryOf(host)];
  Bytes& reading = incoming ? counters.in : counters.out;
  reading = addBytes(reading, bytes);
}

// Rows come host by host (a host's rules in a row), and the hosts of one chain come in the same
// order in every listing: the entry of the row before, the one after it and the guess left by
// the listing before settle nearly every row with one comparison of texts.
std::size_t ListingRows::entryOf(std::string_view host) {
  if (last_ < size_ && sameHostText(hosts_[last_].host, host)) {
    return last_;
  }
  if (last_ + 1 < size_ && sameHostText(hosts_[last_ + 1].host, host)) {
    return ++last_;
  }
  if (guessed_ && size_ < guesses_ && sameHostText(hosts_[size_].host, host)) {
    HostCounters& guess = hosts_[size_];
    guess.in = 0;
    guess.out = 0;
    guess.mac.clear();
    last_ = size_++;
    return last_;
  }
  const auto textAt = [this](std::size_t at) -> std::string_view { return hosts_[at].host; };
  if (guessed_) {
    guessed_ = false;
    for (std::size_t at = 0; at < size_; ++at) {
      index_.findOrAdd(hosts_[at].host, at, textAt);
    }
  }
  const std::size_t found = index_.findOrAdd(host, size_, textAt);
  last_ = found == size_ ? append(host) : found;
  return last_;
}

std::size_t ListingRows::append(std::string_view host) {
  if (size_ < hosts_.size()) {
    HostCounters& entry = hosts_[size_];
    entry.host.assign(host);
    entry.in = 0;
    entry.out = 0;
    entry.mac.clear();
  } else {
    hosts_.push_back(HostCounters{std::string(host)});
  }
  return size_++;
}
