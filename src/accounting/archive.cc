#include "accounting/archive.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>

#include "dates/date_range.h"
#include "dates/date_values.h"
#include "platform/diagnostics.h"
#include "platform/directory.h"
#include "platform/text.h"

namespace {

// Listing names end in YYYYMMDDhhmmss.
constexpr std::size_t kStampLength = 14;

// The date of a range filter sits in its last 8 characters; a shorter filter is read whole.
DateValue filterDate(std::string_view filter) {
  return leadingDigits(DateFilter(std::string(filter)).archiveDate());
}

const char* directionName(int direction) {
  switch (direction) {
    case INCOMING_DATA:
      return "incoming";
    case OUTGOING_DATA:
      return "outgoing";
    default:
      return "unknown";
  }
}

// A listing's name: the prefix (letter case aside) and exactly the 14 digits of its time stamp.
// Copies with anything after the stamp (a ".bak", an editor's "~") are not listings.
bool isListingName(std::string_view name, std::string_view prefix) {
  if (name.size() != prefix.size() + kStampLength || !startsWithIgnoreCase(name, prefix)) {
    return false;
  }
  for (char c : name.substr(prefix.size())) {
    if (c < '0' || c > '9') {
      return false;
    }
  }
  return true;
}

// A date value's calendar day as a number of days, with the calendar's overflow rules (a 31st of
// a short month is a day of the next), as the day index of the listing dates has always counted.
long long dayNumberOf(DateValue day) {
  return normalisedDay(static_cast<long long>(day / 10000), static_cast<long long>(day / 100 % 100),
                       static_cast<long long>(day % 100))
      .time_since_epoch()
      .count();
}

Bytes dayAt(const std::vector<Bytes>& days, std::size_t day) {
  return day < days.size() ? days[day] : 0;
}

Bytes sumOf(const std::vector<Bytes>& days) {
  Bytes sum = 0;
  for (const Bytes day : days) {
    sum = addBytes(sum, day);
  }
  return sum;
}

int openListing(const std::string& path) {
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

}  // namespace

Bytes counterGain(Bytes reading, Bytes before) {
  if (reading <= 0 || before < 0) {
    return 0;
  }
  if (before == 0 || reading < before) {
    return reading;  // no reading before, or the counter was reset: the whole reading is new
  }
  return reading - before;
}

void ListingFold::seed(std::span<const HostCounters> listing, int direction) {
  Seeds& seeds = seeds_[direction == INCOMING_DATA ? 0 : 1];
  seeds.hosts.assign(listing.begin(), listing.end());
  seeds.index.clear();
  const auto textAt = [&seeds](std::size_t at) -> std::string_view { return seeds.hosts[at].host; };
  for (std::size_t at = 0; at < seeds.hosts.size(); ++at) {
    seeds.index.findOrAdd(seeds.hosts[at].host, at, textAt);
  }
}

Bytes ListingFold::seedOf(int direction, std::string_view host) const {
  const bool incoming = direction == INCOMING_DATA;
  const Seeds& seeds = seeds_[incoming ? 0 : 1];
  const auto textAt = [&seeds](std::size_t at) -> std::string_view { return seeds.hosts[at].host; };
  const std::optional<std::size_t> at = seeds.index.find(host, textAt);
  if (!at) {
    return 0;
  }
  return incoming ? seeds.hosts[*at].in : seeds.hosts[*at].out;
}

// Listings of one chain name their hosts in the same order, so the host after the one found last
// is tried first; the index settles the rest.
FoldedHost& ListingFold::hostOf(std::string_view host) {
  if (next_ < hosts_.size() && sameHostText(hosts_[next_].host, host)) {
    return hosts_[next_++];
  }
  const auto textAt = [this](std::size_t at) -> std::string_view { return hosts_[at].host; };
  const std::size_t at = index_.findOrAdd(host, hosts_.size(), textAt);
  if (at == hosts_.size()) {
    hosts_.push_back(FoldedHost{std::string(host)});
  }
  next_ = at + 1;
  return hosts_[at];
}

void ListingFold::add(std::span<const HostCounters> listing, DateValue day, int direction) {
  if (listing.empty()) {
    return;
  }
  const long long number = dayNumberOf(day);
  if (!started_) {
    started_ = true;
    window_ = DayWindow{day, day};
    firstDay_ = number;
    lastDay_ = number;
  } else if (number < firstDay_) {
    // A listing of the other direction from before the first one: the window grows backwards.
    const auto earlier = static_cast<std::size_t>(firstDay_ - number);
    for (FoldedHost& host : hosts_) {
      for (std::vector<Bytes>* days : {&host.in, &host.out}) {
        if (!days->empty()) {
          days->insert(days->begin(), earlier, 0);
        }
      }
    }
    window_.first = day;
    firstDay_ = number;
  }
  if (number > lastDay_) {
    window_.last = day;
    lastDay_ = number;
  }
  const auto offset = static_cast<std::size_t>(number - firstDay_);
  const bool incoming = direction == INCOMING_DATA;
  next_ = 0;
  for (const HostCounters& listed : listing) {
    FoldedHost& host = hostOf(listed.host);
    bool& read = incoming ? host.readIn : host.readOut;
    Bytes& last = incoming ? host.lastIn : host.lastOut;
    if (!read) {
      last = seedOf(direction, host.host);
      read = true;
    }
    const Bytes reading = incoming ? listed.in : listed.out;
    std::vector<Bytes>& days = incoming ? host.in : host.out;
    if (days.size() <= offset) {
      days.resize(offset + 1);
    }
    days[offset] = addBytes(days[offset], counterGain(reading, last));
    last = reading;
  }
}

std::size_t ListingFold::days() const {
  return started_ ? static_cast<std::size_t>(lastDay_ - firstDay_ + 1) : 0;
}

std::vector<UsageRow> ListingFold::hostTotals() const {
  std::vector<UsageRow> totals;
  totals.reserve(hosts_.size());
  for (const FoldedHost& host : hosts_) {
    totals.push_back(UsageRow{"", host.host, sumOf(host.in), sumOf(host.out)});
  }
  return totals;
}

std::vector<UsageRow> ListingFold::dayRows() const {
  std::vector<std::string> stamps;
  for (std::size_t day = 0; day < days(); ++day) {
    const std::chrono::sys_days date{std::chrono::days{firstDay_ + static_cast<long long>(day)}};
    char text[16];
    formatDate(std::chrono::year_month_day{date}, true, text, sizeof text);
    stamps.emplace_back(text);
  }
  std::vector<UsageRow> rows;
  rows.reserve(hosts_.size() * stamps.size());
  for (const FoldedHost& host : hosts_) {
    for (std::size_t day = 0; day < stamps.size(); ++day) {
      rows.push_back(UsageRow{stamps[day], host.host, dayAt(host.in, day), dayAt(host.out, day)});
    }
  }
  return rows;
}

std::optional<ListingRead> readSavedListing(const std::string& path, const char* name,
                                            int direction) {
  // The parser reads in blocks of its own; a stdio stream would only add a copy and an
  // allocation per file.
  const int fd = openListing(path);
  if (fd < 0) {
    return std::nullopt;
  }
  ListingRead read = readListing(fd, name, direction);
  ::close(fd);
  return read;
}

bool foldSavedListings(const std::string& directory, std::string_view prefix, int direction,
                       std::string_view startFilter, std::string_view endFilter,
                       ListingFold& fold) {
  // An empty prefix would take every file of the directory for a listing.
  if (prefix.empty()) {
    reportDiagnostic("In [%s] The %s listings need a file-name prefix",
                     "ProcessTrafficByDirectionFlow", directionName(direction));
    return false;
  }
  auto names = listDirectory(directory.c_str());
  if (!names) {
    reportSystemError(errno, "Couldn't open the directory [%s]", directory.c_str());
    return false;
  }
  // The selection below holds only in name order (which is time order within one prefix);
  // many file systems list entries in hash order.
  std::sort(names->begin(), names->end());

  const std::string startName = std::string(prefix) + std::string(startFilter);
  const std::string endName = std::string(prefix) + std::string(endFilter);
  const DateValue startDate = filterDate(startFilter);
  const DateValue endDate = filterDate(endFilter);
  const int lastDayIndex = GetDayIndex(startDate, endDate);

  const std::string* before = nullptr;  // the newest listing before the range
  bool includedAny = false;
  bool seeded = false;
  // One set of rows and one path serve every listing, so that a scan allocates nothing per file.
  ListingRows rows(nullptr, direction);
  std::string path;
  for (const std::string& name : *names) {
    if (!isListingName(name, prefix)) {
      continue;
    }
    const DateValue date = listingDateOf(name.c_str());
    const int dayIndex = GetDayIndex(startDate, date);
    // A file is taken when it belongs to the start or the end day, or lies between them. No file
    // dated after the end day is taken, whether or not the end day has a file of its own.
    const bool included =
        date <= endDate &&
        (startsWithIgnoreCase(name, startName) || startsWithIgnoreCase(name, endName) ||
         (dayIndex >= 0 && dayIndex <= lastDayIndex && date >= startDate));
    if (!included) {
      if (!includedAny) {
        before = &name;
      }
      continue;
    }
    includedAny = true;
    path.assign(directory).append(name);
    const int fd = openListing(path);
    if (fd < 0) {
      continue;  // an unreadable listing is passed over
    }
    rows.restart(name.c_str(), direction);
    const int read = readListing(fd, rows);
    ::close(fd);
    // A listing that gave no rows (unreadable, empty, cut short) has no readings to compare the
    // listing before the range with; the next one that has rows is the range's first.
    if (read > 0 && !seeded) {
      seeded = true;
      if (before != nullptr) {
        if (const auto start = readSavedListing(directory + *before, before->c_str(), direction)) {
          fold.seed(start->hosts, direction);
        }
      }
    }
    fold.add(rows.hosts(), date, direction);
  }
  return true;
}
