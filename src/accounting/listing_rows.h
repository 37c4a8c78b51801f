#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "accounting/amounts.h"
#include "accounting/host_counters.h"
#include "accounting/host_index.h"
#include "accounting/listing_line.h"

inline constexpr int UNKNOWN_DATA = -1;
inline constexpr int INCOMING_DATA = 0;
inline constexpr int OUTGOING_DATA = 1;

// The row rules of a chain listing: which host a rule row names, in which direction, and what its
// byte counter adds to that host's reading (where the row's columns stand is listing_columns').
// They know nothing of where the bytes came from.
//
// A host may have several rules in one direction (one per protocol or port): the counters of one
// host and direction in one listing are summed into the listing's one reading of it, in whatever
// order the rows come. The hosts stay in the order the listing first names them, any number of
// them.
class ListingRows {
 public:
  // direction: INCOMING_DATA or OUTGOING_DATA counts every row for that direction (the host is
  // the destination or the source), UNKNOWN_DATA lets each row decide (any address as source
  // makes it incoming). name names the listing in the lines passed over; with nullptr they are
  // passed over without a word.
  ListingRows(const char* name, int direction) { restart(name, direction); }

  // Starts another listing with the same rows, keeping their memory: the hosts of the listing
  // before are the first guess for the next one's, as listings of one chain name them in one
  // order.
  void restart(const char* name, int direction);

  // Names the listing read next in its lines passed over, the hosts read so far kept (one set of
  // rows may take the listings of several commands).
  void setName(const char* name) { name_ = name; }

  // Reads one line after the header: a rule row is counted and applied; any other line that
  // holds a token is passed over with one line on standard error.
  void addLine(const ListingLine& line);
  // A counter given as a value (an nft named counter): added like a row of its host and
  // direction. A host text that is empty or any address adds nothing.
  void addCounter(bool incoming, std::string_view host, Bytes bytes);

  // The rule rows read so far.
  int rows() const { return rows_; }
  // The hosts read so far, each with its rules summed per direction; valid until the next change.
  std::span<const HostCounters> hosts() const { return {hosts_.data(), size_}; }
  // The same as a list of their own; the rows start over empty.
  ListedCounters take();

 private:
  void passOver(const ListingLine& line) const;
  void add(bool incoming, std::string_view host, Bytes bytes);
  std::size_t entryOf(std::string_view host);
  std::size_t append(std::string_view host);

  const char* name_ = nullptr;
  int direction_ = UNKNOWN_DATA;
  int rows_ = 0;
  // hosts_[0, size_) are this listing's hosts; the entries after them are left from listings
  // before, the first guesses_ of them the hosts of the listing before (which are distinct).
  ListedCounters hosts_;
  std::size_t size_ = 0;
  std::size_t guesses_ = 0;
  std::size_t last_ = 0;  // the entry of the row before
  // While every host so far was the guess at its place, no host can repeat one before it unseen
  // and no index is needed; the first host off the guesses fills index_ with all of them.
  bool guessed_ = true;
  HostIndex index_;
};
