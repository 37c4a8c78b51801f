#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "accounting/host_counters.h"
#include "accounting/host_index.h"
#include "accounting/listing_parser.h"
#include "accounting/usage_row.h"
#include "dates/day_window.h"

// Saved listings folded into each host's traffic per day: every listing's reading of a host and
// direction is compared with the host's latest reading before it, whatever day that was taken on.

// What a reading adds, against the reading before it in the same direction: what the counter
// gained; the whole reading when it is lower (the counter was reset in between); nothing when it
// is equal or 0. With no reading before (0) the whole reading counts.
Bytes counterGain(Bytes reading, Bytes before);

// One host's traffic over the days of a fold, and its latest reading per direction.
struct FoldedHost {
  std::string host;
  std::vector<Bytes> in = {};  // per day from the window's first; the days past its end had none
  std::vector<Bytes> out = {};
  Bytes lastIn = 0;
  Bytes lastOut = 0;
  bool readIn = false;  // a listing has given the host a reading in that direction
  bool readOut = false;
};

// The traffic of a range of saved listings, per host and day, for any number of hosts and days.
// Hosts stay in the order a listing first names them; the window runs from the day of the first
// listing that named a host to that of the last (numbers as the names give them).
class ListingFold {
 public:
  // The readings a host's first reading in direction is compared with: the counters the range
  // starts from (the newest listing before it, however old). A host the range never names adds
  // nothing.
  void seed(std::span<const HostCounters> listing, int direction);
  // Folds one listing's readings in direction (INCOMING_DATA or OUTGOING_DATA), taken on day. A
  // listing that names no host leaves the window alone.
  void add(std::span<const HostCounters> listing, DateValue day, int direction);

  const DayWindow& window() const { return window_; }
  // The days of the window, both ends included; 0 before a listing named a host.
  std::size_t days() const;
  const std::vector<FoldedHost>& hosts() const { return hosts_; }

  // Each host's traffic over the window, in host order (no day, no hardware address).
  std::vector<UsageRow> hostTotals() const;
  // Each host's traffic on every day of the window, days without traffic included: host by host,
  // day by day, the day as "YYYY-MM-DD".
  std::vector<UsageRow> dayRows() const;

 private:
  FoldedHost& hostOf(std::string_view host);
  Bytes seedOf(int direction, std::string_view host) const;

  DayWindow window_;
  bool started_ = false;    // a listing has named a host (a day may read 0 in a damaged name)
  long long firstDay_ = 0;  // the window's ends as calendar day numbers
  long long lastDay_ = 0;
  std::vector<FoldedHost> hosts_;
  HostIndex index_;
  std::size_t next_ = 0;  // where the next host of a listing is looked for first
  struct Seeds {
    ListedCounters hosts;
    HostIndex index;
  };
  Seeds seeds_[2];  // incoming, outgoing
};

// Reads the saved listing at path for direction; name names it in the lines passed over (and
// dates it nowhere: the caller knows the date). nullopt when the file cannot be opened.
std::optional<ListingRead> readSavedListing(const std::string& path, const char* name,
                                            int direction);

// Scans directory (its path ending in '/') for the listings of one prefix within the date range
// and folds them in ascending name order into fold for direction. A listing's name is the prefix
// (letter case aside) followed by exactly 14 digits (YYYYMMDDhhmmss), which date it; other names
// are passed over, and so is a listing that cannot be read. A listing is taken when its name
// begins with the prefix and the start or the end filter, or its date lies between theirs; none
// dated after the end filter. Before the first listing that gives rule rows is folded, the
// newest listing before the range, however old, seeds the fold for direction. False, after one
// line on standard error, for an empty prefix or a directory that cannot be listed; nothing is
// folded then.
bool foldSavedListings(const std::string& directory, std::string_view prefix, int direction,
                       std::string_view startFilter, std::string_view endFilter, ListingFold& fold);
