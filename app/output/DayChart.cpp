#include "app/output/DayChart.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "app/common/Wording.h"

namespace {

// The drawing's frame, in the SVG's own units: the bars start right of the
// rows' labels, and fill at least kMinSlots slots, so that a day or two
// are drawn as days, not as one block the width of the chart.
const int kWidth = 600, kLeft = 64, kRight = 8, kLegend = 22, kRow = 54, kGap = 10, kAxis = 22, kMinSlots = 14;

// A class as the chart shows it: its style and name.
struct Shown {
  DayFigures::Class cls;
  const char* style;
  const char* name;
};

// The rows from the top down: the failures always; the other statuses
// above 200 only when asked for, under them.
const Shown kRows[] = {{DayFigures::k5xx, "tw-c5", "5xx"},
                       {DayFigures::k4xx, "tw-c4", "4xx"},
                       {DayFigures::k3xx, "tw-c3", "3xx"},
                       {DayFigures::k2xx, "tw-c2", "2xx"}};

using Day = std::pair<std::int64_t, DayFigures::Counts>;

std::vector<Shown> RowsShown(bool aboveFailures) {
  return std::vector<Shown>(std::begin(kRows), std::end(kRows) - (aboveFailures ? 0 : 2));
}

std::string Numbers(const DayFigures::Counts& c, const std::vector<Shown>& rows) {
  std::string text;
  for (const Shown& r : rows) text += (text.empty() ? "" : ", ") + Grouped(c[r.cls]) + " " + r.name;
  return text;
}

void Legend(std::ostream& os, const std::vector<Shown>& rows) {
  int x = kLeft;
  for (const Shown& r : rows) {
    os << "<rect class=\"" << r.style << "\" x=\"" << x << "\" y=\"4\" width=\"12\" height=\"12\"/>"
       << "<text x=\"" << x + 16 << "\" y=\"15\">" << r.name << "</text>";
    x += 70;
  }
}

// Each row is scaled to its own largest day: a scale shared with the 4xx
// would draw a day's few 5xx a pixel tall, and a log scale makes a reader
// work out what a bar's height means; a row per class reads at a glance,
// its largest day written beside it.
void RowFrames(std::ostream& os, const std::vector<Day>& shown, const std::vector<Shown>& rows) {
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const int top = kLegend + static_cast<int>(r) * (kRow + kGap);
    std::uint64_t largest = 0;
    for (const Day& d : shown) largest = std::max(largest, d.second[rows[r].cls]);
    os << "<text x=\"0\" y=\"" << top + 16 << "\">" << rows[r].name << "</text>"
       << "<text x=\"0\" y=\"" << top + 34 << "\">" << Grouped(largest) << "</text>"
       << "<rect class=\"tw-axis\" x=\"" << kLeft << "\" y=\"" << top + kRow << "\" width=\"" << kWidth - kLeft - kRight
       << "\" height=\"1\"/>";
  }
}

void Bars(std::ostream& os, const std::vector<Day>& shown, const std::vector<Shown>& rows) {
  std::vector<std::uint64_t> largest(rows.size(), 1);
  for (const Day& d : shown) {
    for (std::size_t r = 0; r < rows.size(); ++r) largest[r] = std::max(largest[r], d.second[rows[r].cls]);
  }
  const std::size_t slots = std::max(shown.size(), static_cast<std::size_t>(kMinSlots));
  const double slot = static_cast<double>(kWidth - kLeft - kRight) / static_cast<double>(slots);
  for (std::size_t i = 0; i < shown.size(); ++i) {
    // The latest day at the right end.
    const double x = kLeft + static_cast<double>(slots - shown.size() + i) * slot;
    os << "<g><title>" << DateOf(shown[i].first) << ": " << Numbers(shown[i].second, rows) << "</title>";
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const std::uint64_t n = shown[i].second[rows[r].cls];
      if (n == 0) continue;
      const double h = kRow * static_cast<double>(n) / static_cast<double>(largest[r]);
      const int base = kLegend + static_cast<int>(r) * (kRow + kGap) + kRow;
      const int height = std::max(1, static_cast<int>(h + 0.5));
      os << "<rect class=\"" << rows[r].style << "\" x=\"" << static_cast<int>(x + slot * 0.1) << "\" y=\""
         << base - height << "\" width=\"" << std::max(1, static_cast<int>(slot * 0.8)) << "\" height=\"" << height
         << "\"/>";
    }
    os << "</g>";
  }
}

// The dates under the bars: every day's when they fit, else every few
// days', the latest always.
void Dates(std::ostream& os, const std::vector<Day>& shown, int y) {
  const std::size_t slots = std::max(shown.size(), static_cast<std::size_t>(kMinSlots));
  const double slot = static_cast<double>(kWidth - kLeft - kRight) / static_cast<double>(slots);
  // A date is some 90 units wide, the latest one drawn left of its bar.
  const std::size_t step = std::max<std::size_t>(1, static_cast<std::size_t>(130.0 / slot) + 1);
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const std::size_t fromLast = shown.size() - 1 - i;
    if (fromLast % step != 0) continue;
    const double x = kLeft + (static_cast<double>(slots - shown.size() + i) + 0.5) * slot;
    os << "<text x=\"" << static_cast<int>(x) << "\" y=\"" << y << "\" text-anchor=\""
       << (fromLast == 0 ? "end" : "middle") << "\">" << DateOf(shown[i].first) << "</text>";
  }
}

void NumbersTable(std::ostream& os, const DayFigures& days, const std::vector<Shown>& rows) {
  os << "<details><summary>The numbers by day</summary>\n<div class=\"tw-scroll\"><table class=\"tw-statuses "
        "tw-day-table\">\n<thead><tr><th>Day</th>";
  for (const Shown& r : rows) os << "<th class=\"tw-count\">" << r.name << "</th>";
  os << "</tr></thead>\n<tbody>\n";
  for (const auto& d : days.days()) {
    os << "<tr><td class=\"tw-status\">" << DateOf(d.first) << "</td>";
    for (const Shown& r : rows) os << "<td class=\"tw-count\">" << Grouped(d.second[r.cls]) << "</td>";
    os << "</tr>\n";
  }
  os << "</tbody>\n</table></div></details>";
}

}  // namespace

std::string DateOf(std::int64_t day) { return FormatTime(day * 86400).substr(0, 10); }

void WriteDayChart(std::ostream& os, const DayFigures& days, const std::string& heading, bool aboveFailures) {
  if (days.empty()) return;
  std::vector<Day> shown(days.days().begin(), days.days().end());
  if (shown.size() > static_cast<std::size_t>(kShownDays)) shown.erase(shown.begin(), shown.end() - kShownDays);
  const std::vector<Shown> rows = RowsShown(aboveFailures);
  const int height = kLegend + static_cast<int>(rows.size()) * (kRow + kGap) + kAxis;
  os << "<figure class=\"tw-days\"><figcaption>" << heading << "</figcaption>\n"
     << "<svg viewBox=\"0 0 " << kWidth << " " << height << "\" role=\"img\" aria-label=\"" << heading << "\">";
  Legend(os, rows);
  RowFrames(os, shown, rows);
  Bars(os, shown, rows);
  Dates(os, shown, height - 4);
  os << "</svg>\n";
  NumbersTable(os, days, rows);
  os << "</figure>\n";
}
