#include "reports/usage_chart.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>

#include "reports/amount_text.h"
#include "reports/line_labels.h"

namespace {

constexpr double kWidth = 720;
constexpr double kHeight = 280;
constexpr double kPlotLeft = 72;
constexpr double kPlotTop = 16;
constexpr double kPlotRight = 540;  // the legend takes the rest
constexpr double kPlotBottom = 240;
constexpr std::size_t kMostDayLabels = 16;
constexpr std::size_t kLongestLegendLabel = 22;

// Colours that stay apart for most kinds of colour blindness, largest host first.
constexpr std::array<const char*, 8> kPalette = {"#4e79a7", "#f28e2b", "#59a14f", "#e15759",
                                                 "#76b7b2", "#edc948", "#b07aa1", "#9c755f"};
constexpr const char* kOtherColour = "#bab0ac";

// One line of the report (a host, or a device): its key (LineLabels::keyOf) and a row of it.
struct RankedHost {
  std::string key;
  const UsageRow* row = nullptr;
  Bytes bytes = 0;
  std::size_t firstSeen = 0;
};

// Hosts by their traffic over the whole range, largest first; ties keep the report's order.
std::vector<RankedHost> rankHosts(const std::vector<UsageRow>& rows, const LineLabels& labels) {
  std::map<std::string, std::size_t> index;
  std::vector<RankedHost> hosts;
  for (const UsageRow& row : rows) {
    std::string key = labels.keyOf(row);
    auto [found, added] = index.emplace(key, hosts.size());
    if (added) {
      hosts.push_back(RankedHost{std::move(key), &row, 0, hosts.size()});
    }
    hosts[found->second].bytes += row.inBytes + row.outBytes;
  }
  std::stable_sort(hosts.begin(), hosts.end(),
                   [](const RankedHost& a, const RankedHost& b) { return a.bytes > b.bytes; });
  return hosts;
}

// With more hosts than colours the last colour gives way to "other hosts".
std::size_t namedHostCount(std::size_t hosts) {
  return hosts <= kPalette.size() ? hosts : kPalette.size() - 1;
}

struct AxisUnit {
  double bytes;
  const char* name;
};

// Megabytes as the table shows them, or the unit that fits the largest bar.
AxisUnit axisUnit(double largest, AmountUnits units) {
  constexpr std::array<const char*, 5> kNames = {"B", "KB", "MB", "GB", "TB"};
  if (units == AmountUnits::kMegabytes) {
    return {kBytesPerMegabyte, "MB"};
  }
  std::size_t index = 0;
  double bytes = 1;
  while (index + 1 < kNames.size() && largest >= bytes * 1024) {
    bytes *= 1024;
    ++index;
  }
  return {bytes, kNames[index]};
}

// An axis figure with as few decimals as its step needs: "0 MB", "250 MB", "0.5 GB".
std::string axisLabel(double figure, double step, const char* unit) {
  const int decimals = step >= 1 ? 0 : step >= 0.1 ? 1 : 2;
  char text[64];
  std::snprintf(text, sizeof text, "%.*f %s", decimals, figure, unit);
  return text;
}

// 1, 2 or 5 times a power of ten, at least rough (above 0): steps whose multiples print short.
// Found by stepping through the powers: pow and log10 would pull some 15 KB of the maths library
// into a static router build for this one line.
double niceStep(double rough) {
  if (!std::isfinite(rough) || rough <= 0) {
    return 1;
  }
  double magnitude = 1;
  while (magnitude * 10 <= rough) {
    magnitude *= 10;
  }
  while (magnitude > rough) {
    magnitude /= 10;
  }
  for (const double factor : {1.0, 2.0, 5.0}) {
    if (factor * magnitude >= rough) {
      return factor * magnitude;
    }
  }
  return 10 * magnitude;
}

// Cut at a character boundary with an ellipsis, so the legend stays inside the picture.
std::string legendLabel(const std::string& label) {
  if (label.size() <= kLongestLegendLabel) {
    return label;
  }
  std::size_t cut = kLongestLegendLabel - 1;
  while (cut > 0 && (static_cast<unsigned char>(label[cut]) & 0xC0) == 0x80) {
    --cut;
  }
  return label.substr(0, cut) + "\u2026";
}

class Chart {
 public:
  Chart(std::FILE* out, const ipt_display_flags* flags, AmountUnits units,
        const DeviceNames* devices)
      : out_(out), units_(units), labels_(flags, false, devices) {}

  void print(const std::vector<UsageRow>& rows, const std::vector<DayGroup>& days) {
    const std::vector<RankedHost> ranked = rankHosts(rows, labels_);
    const std::size_t named = namedHostCount(ranked.size());
    for (std::size_t i = 0; i < ranked.size(); ++i) {
      colours_[ranked[i].key] = i < named ? kPalette[i] : kOtherColour;
      rank_[ranked[i].key] = i;
    }
    Bytes most = 0;
    for (const DayGroup& day : days) {
      most = std::max(most, day.inBytes + day.outBytes);
    }
    const auto largest = static_cast<double>(most);
    const char* lines = labels_.noun();
    std::fprintf(out_,
                 "            <svg class=\"vt-chart\" xmlns=\"http://www.w3.org/2000/svg\" "
                 "viewBox=\"0 0 %.0f %.0f\" width=\"%.0f\" height=\"%.0f\" role=\"img\" "
                 "aria-label=\"Traffic per day, stacked by %s\" font-family=\"sans-serif\" "
                 "font-size=\"12\"><title>Traffic per day, stacked by %s</title>",
                 kWidth, kHeight, kWidth, kHeight, lines, lines);
    printAxis(largest);
    for (std::size_t i = 0; i < days.size(); ++i) {
      printBar(rows, days[i], i, days.size());
    }
    printLegend(ranked, named);
    std::fputs("</svg>", out_);
  }

 private:
  double y(double bytes) const { return kPlotBottom - bytes / top_ * (kPlotBottom - kPlotTop); }

  void printAxis(double largest) {
    const AxisUnit unit = axisUnit(largest, units_);
    const double step = largest > 0 ? niceStep(largest / unit.bytes / 4) : 1;
    const double lines = largest > 0 ? std::ceil(largest / unit.bytes / step) : 1;
    top_ = lines * step * unit.bytes;
    std::fputs("<g class=\"vt-axis\" fill=\"currentColor\">", out_);
    for (int line = 0; line <= static_cast<int>(lines); ++line) {
      const double bytes = line * step * unit.bytes;
      std::fprintf(out_,
                   "<line x1=\"%.0f\" x2=\"%.0f\" y1=\"%.1f\" y2=\"%.1f\" stroke=\"#888\" "
                   "stroke-opacity=\"0.35\"/><text x=\"%.0f\" y=\"%.1f\" "
                   "text-anchor=\"end\">%s</text>",
                   kPlotLeft, kPlotRight, y(bytes), y(bytes), kPlotLeft - 6, y(bytes) + 4,
                   axisLabel(line * step, step, unit.name).c_str());
    }
    std::fputs("</g>", out_);
  }

  void printBar(const std::vector<UsageRow>& rows, const DayGroup& day, std::size_t index,
                std::size_t dayCount) {
    const double slot = (kPlotRight - kPlotLeft) / static_cast<double>(dayCount);
    const double width = std::min(slot * 0.7, 48.0);
    const double x = kPlotLeft + slot * static_cast<double>(index) + (slot - width) / 2;
    const std::string dayText = htmlEscape(day.day);
    std::fprintf(out_, "<g class=\"vt-bar\" data-day=\"%s\"><title>%s: %s</title>", dayText.c_str(),
                 dayText.c_str(), amountText(day.inBytes + day.outBytes, units_).c_str());
    std::vector<const UsageRow*> stack;
    for (std::size_t i = day.first; i < day.first + day.count; ++i) {
      stack.push_back(&rows[i]);
    }
    std::stable_sort(stack.begin(), stack.end(), [this](const UsageRow* a, const UsageRow* b) {
      return rank_[labels_.keyOf(*a)] < rank_[labels_.keyOf(*b)];
    });
    double below = 0;
    for (const UsageRow* row : stack) {
      const Bytes amount = row->inBytes + row->outBytes;
      if (amount <= 0) {
        continue;
      }
      const auto bytes = static_cast<double>(amount);
      std::fprintf(out_,
                   "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"%s\">"
                   "<title>%s: %s</title></rect>",
                   x, y(below + bytes), width, y(below) - y(below + bytes),
                   colours_[labels_.keyOf(*row)], htmlEscape(labels_.of(*row)).c_str(),
                   amountText(amount, units_).c_str());
      below += bytes;
    }
    // Month and day under the bar; with many days only every few are named.
    const std::size_t every = (dayCount + kMostDayLabels - 1) / kMostDayLabels;
    if (index % every == 0) {
      const std::string shortDay = day.day.size() > 5 ? day.day.substr(5) : day.day;
      std::fprintf(out_,
                   "<text x=\"%.1f\" y=\"%.0f\" text-anchor=\"middle\" "
                   "fill=\"currentColor\">%s</text>",
                   x + width / 2, kPlotBottom + 16, htmlEscape(shortDay).c_str());
    }
    std::fputs("</g>", out_);
  }

  void printLegend(const std::vector<RankedHost>& ranked, std::size_t named) {
    std::fputs("<g class=\"vt-legend\" fill=\"currentColor\">", out_);
    const double x = kPlotRight + 20;
    std::size_t entries = 0;
    auto entry = [&](const char* colour, const std::string& label, const std::string& shown) {
      const double top = kPlotTop + 20 * static_cast<double>(entries++);
      std::fprintf(out_,
                   "<rect x=\"%.0f\" y=\"%.0f\" width=\"12\" height=\"12\" fill=\"%s\"/>"
                   "<text x=\"%.0f\" y=\"%.0f\"><title>%s</title>%s</text>",
                   x, top, colour, x + 18, top + 10, htmlEscape(label).c_str(),
                   htmlEscape(legendLabel(shown)).c_str());
    };
    for (std::size_t i = 0; i < named; ++i) {
      const UsageRow& row = *ranked[i].row;
      // A hardware address fills the legend's width: a named device shows its name, the whole
      // label stays in the title.
      const std::string name = labels_.byDevice() && !row.mac.empty() ? labels_.nameOf(row) : "";
      entry(kPalette[i], labels_.of(row), name.empty() ? labels_.of(row) : name);
    }
    // Not the traffic without a device, which is a line of its own: the lines past the palette.
    if (named < ranked.size()) {
      const char* rest = labels_.byDevice() ? "Other devices" : "Other hosts";
      entry(kOtherColour, rest, rest);
    }
    std::fputs("</g>", out_);
  }

  std::FILE* out_;
  AmountUnits units_;
  double top_ = 1;
  std::map<std::string, const char*> colours_;
  std::map<std::string, std::size_t> rank_;
  LineLabels labels_;  // plain, escaped where printed
};

}  // namespace

void printUsageChart(std::FILE* out, const std::vector<UsageRow>& dayRows,
                     const std::vector<DayGroup>& days, const ipt_display_flags* displayFlags,
                     AmountUnits units, const DeviceNames* devices) {
  Chart(out, displayFlags, units, devices).print(dayRows, days);
}
