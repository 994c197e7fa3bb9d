#include "app/output/DayChart.h"

#include <algorithm>
#include <vector>

#include "app/common/Wording.h"

namespace {

const int kWidth = 600, kHeight = 170, kTop = 18, kBottom = 24;

// The classes from the bottom of a bar up, with their style and name.
const struct {
  DayFigures::Class cls;
  const char* style;
  const char* name;
} kStack[] = {{DayFigures::k5xx, "tw-c5", "5xx"},
              {DayFigures::k4xx, "tw-c4", "4xx"},
              {DayFigures::k3xx, "tw-c3", "3xx"},
              {DayFigures::k2xx, "tw-c2", "2xx"}};

std::uint64_t Total(const DayFigures::Counts& c) {
  std::uint64_t n = 0;
  for (const std::uint64_t v : c) n += v;
  return n;
}

std::string Numbers(const DayFigures::Counts& c) {
  std::string text;
  for (const auto& k : kStack) text += (text.empty() ? "" : ", ") + Grouped(c[k.cls]) + " " + k.name;
  if (c[DayFigures::kOther] > 0) text += ", " + Grouped(c[DayFigures::kOther]) + " other";
  return text;
}

void Bars(std::ostream& os, const std::vector<std::pair<std::int64_t, DayFigures::Counts>>& shown,
          std::uint64_t largest) {
  const double slot = static_cast<double>(kWidth) / static_cast<double>(shown.size());
  const double plot = kHeight - kTop - kBottom;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const auto& [day, counts] = shown[i];
    os << "<g><title>" << DateOf(day) << ": " << Numbers(counts) << "</title>";
    double y = kHeight - kBottom;
    for (const auto& k : kStack) {
      if (counts[k.cls] == 0) continue;
      const double h = plot * static_cast<double>(counts[k.cls]) / static_cast<double>(largest);
      y -= h;
      os << "<rect class=\"" << k.style << "\" x=\"" << static_cast<int>(i * slot + slot * 0.1) << "\" y=\""
         << static_cast<int>(y) << "\" width=\"" << std::max(1, static_cast<int>(slot * 0.8)) << "\" height=\""
         << std::max(1, static_cast<int>(h + 0.5)) << "\"/>";
    }
    os << "</g>";
  }
}

}  // namespace

std::string DateOf(std::int64_t day) { return FormatTime(day * 86400).substr(0, 10); }

void WriteDayChart(std::ostream& os, const DayFigures& days, const std::string& heading) {
  if (days.empty()) return;
  std::vector<std::pair<std::int64_t, DayFigures::Counts>> shown(days.days().begin(), days.days().end());
  if (shown.size() > static_cast<std::size_t>(kShownDays)) shown.erase(shown.begin(), shown.end() - kShownDays);
  std::uint64_t largest = 1;
  for (const auto& d : shown) largest = std::max(largest, Total(d.second));
  os << "<figure class=\"tw-days\"><figcaption>" << heading << "</figcaption>\n"
     << "<svg viewBox=\"0 0 " << kWidth << " " << kHeight << "\" role=\"img\" aria-label=\"" << heading << "\">";
  os << "<text x=\"0\" y=\"14\">" << Grouped(largest) << "</text>";
  Bars(os, shown, largest);
  os << "<text x=\"0\" y=\"" << kHeight - 4 << "\">" << DateOf(shown.front().first) << "</text>"
     << "<text x=\"" << kWidth << "\" y=\"" << kHeight - 4 << "\" text-anchor=\"end\">" << DateOf(shown.back().first)
     << "</text></svg>\n";
  // The same numbers as text, the latest day first.
  os << "<details><summary>The numbers by day</summary>\n<div class=\"tw-scroll\"><table class=\"tw-statuses "
        "tw-day-table\">\n"
        "<thead><tr><th>Day</th><th class=\"tw-count\">5xx</th><th class=\"tw-count\">4xx</th>"
        "<th class=\"tw-count\">3xx</th><th class=\"tw-count\">2xx</th></tr></thead>\n<tbody>\n";
  for (auto d = days.days().rbegin(); d != days.days().rend(); ++d) {
    os << "<tr><td class=\"tw-status\">" << DateOf(d->first) << "</td>";
    for (const auto& k : kStack) os << "<td class=\"tw-count\">" << Grouped(d->second[k.cls]) << "</td>";
    os << "</tr>\n";
  }
  os << "</tbody>\n</table></div></details></figure>\n";
}
