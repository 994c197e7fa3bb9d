// The history's part of the page: the three lists of what changed, each
// row with a sparkline of its last days, drawn in inline SVG (no script:
// the page's policy allows none), each bar titled with its day and hits.

#include <algorithm>
#include <cstdio>
#include <string>

#include "host/Html.h"
#include "plugin/history/History.h"

namespace {

const int kBarWidth = 5, kSparkHeight = 16;

// The date of `day` (days since 1970-01-01), YYYY-MM-DD, by the civil
// calendar.
std::string DateOf(std::int64_t day) {
  const std::int64_t z = day + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t y = yoe + era * 400 + (m <= 2);
  char text[64];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld", static_cast<long long>(y), static_cast<long long>(m),
                static_cast<long long>(d));
  return text;
}

void Escaped(std::ostream& os, const std::string& text) {
  EscapeHtml(String(text.data(), static_cast<int>(text.size()))).print(os);
}

// The URL as a link, made safe as the error table's are: a target that
// could run something or lead to another host becomes a relative path.
void Link(std::ostream& os, const std::string& url) {
  const String target(url.data(), static_cast<int>(url.size()));
  os << "<a href=\"" << (HasUnsafeScheme(target) || LeadsToAnotherHost(target) ? "./" : "");
  Escaped(os, url);
  os << "\">";
  Escaped(os, url);
  os << "</a>";
}

void Sparkline(std::ostream& os, const HistoryRow& row) {
  std::uint32_t largest = 1;
  for (const auto& day : row.days) largest = std::max(largest, day.second);
  const int width = kBarWidth * static_cast<int>(row.days.size());
  os << "<svg class=\"tw-spark tw-spark-" << row.status.substr(0, 1) << "xx\" viewBox=\"0 0 " << width << ' '
     << kSparkHeight << "\" width=\"" << width << "\" height=\"" << kSparkHeight
     << "\" role=\"img\" aria-label=\"hits of the last " << row.days.size() << " days\">";
  for (std::size_t i = 0; i < row.days.size(); ++i) {
    const std::uint32_t n = row.days[i].second;
    const int height = n == 0 ? 1 : std::max(2, static_cast<int>(kSparkHeight * static_cast<double>(n) / largest));
    os << "<rect" << (n == 0 ? " class=\"tw-spark-none\"" : "") << " x=\"" << kBarWidth * static_cast<int>(i)
       << "\" y=\"" << kSparkHeight - height << "\" width=\"" << kBarWidth - 1 << "\" height=\"" << height
       << "\"><title>" << DateOf(row.days[i].first) << ": " << n << (n == 1 ? " hit" : " hits") << "</title></rect>";
  }
  os << "</svg>";
}

// `referrers`: the page has the table of where broken links (4xx) come
// from, whose rows of a 4xx pair the row links to.
void Row(std::ostream& os, const HistoryRow& row, bool referrers) {
  os << "<tr><td class=\"tw-pair-status\">";
  Escaped(os, row.status);
  os << " <span class=\"tw-class\">" << row.status.substr(0, 1) << "xx</span></td><td class=\"tw-url\">";
  Link(os, row.url);
  if (referrers && row.status.size() == 3 && row.status[0] == '4') {
    os << " <a class=\"tw-refs\" href=\"#" << FailureAnchor(row.status, row.url) << "\">referrers</a>";
  }
  os << "</td><td class=\"tw-date\">" << DateOf(row.firstDay) << "</td><td class=\"tw-date\">" << DateOf(row.lastDay)
     << "</td><td class=\"tw-count\">" << row.hits << "</td><td class=\"tw-count\">" << row.lastWeek << "</td><td>";
  Sparkline(os, row);
  os << "</td></tr>\n";
}

void List(std::ostream& os, const char* id, const char* heading, const std::string& window, const HistoryList& list,
          bool referrers = false) {
  os << "<h3 id=\"" << id << "\">" << heading << " (" << list.Total() << ")</h3>\n<p class=\"tw-window\">";
  Escaped(os, window);
  os << "</p>\n";
  if (list.rows.empty()) {
    os << "<p class=\"tw-none\">None.</p>\n";
    return;
  }
  os << "<div class=\"tw-scroll\"><table class=\"tw-statuses tw-history\">\n<thead><tr><th>Status "
        "(class)</th><th>URL</th><th>First "
        "seen</th><th>Last seen</th><th class=\"tw-count\">Hits</th><th class=\"tw-count\">Last 7 days</th><th>Last "
     << History::kSparkDays << " days</th></tr></thead>\n<tbody>\n";
  for (const HistoryRow& row : list.rows) Row(os, row, referrers);
  os << "</tbody>\n</table></div>\n";
  if (list.more > 0) os << "<p class=\"tw-more\">and " << list.more << " more, not shown</p>\n";
}

// What the list of new failures holds: a run's, those since the run
// before; a merge's, which counts no record of its own, those of the last
// day of all the servers' logs, whenever each server last ran.
std::string NewWindow(const HistoryReport& r, bool merged, const std::string& now) {
  if (r.beginsOverEarlierRuns) {
    return "None: the history begins with this run: new failures are told from the next run (it never saw the "
           "runs before, whose failures would all be new).";
  }
  if (r.sinceEarlierRun) {
    return "Failing status and URL pairs first seen since the last record of the run before, most hits first.";
  }
  return "Failing status and URL pairs first seen on " + now +
         (merged ? ", the last day of the merged servers' logs, most hits first."
                 : ", the last day of the logs (no run counted any before), most hits first.");
}

}  // namespace

void History::OutputHTML(std::ostream& os, ParamTable& params) {
  const bool referrers = params[CSString("ReferrerTable")] != nullptr;
  const HistoryReport r = Report(kListRows);
  os << "<h2 id=\"history\">What changed</h2>\n";
  if (!r.hasNow) {
    os << "<p class=\"tw-none\">No record with a time has been counted yet.</p>\n";
    return;
  }
  const std::string now = DateOf(r.now);
  os << "<p class=\"tw-window\">Days as the records were logged; the last one, " << now
     << ", is that of the last record of all " << (merged_ ? "the servers' runs" : "runs") << ".</p>\n";
  const std::string floor = std::to_string(r.floor);
  List(os, "history-new", "New failures", NewWindow(r, merged_, now), r.fresh, referrers);
  if (r.followFromRun > 0) {
    List(os, "history-new-follow", "New since the follow began",
         "Failing status and URL pairs first seen by run " + std::to_string(r.followFromRun) +
             " on this state, the follow's first, or a later one, most hits first.",
         r.freshInFollow, referrers);
  }
  List(os, "history-rising", "Rising",
       "At least " + floor + " hits in the 7 days up to " + now + ", and at least twice those of the 7 days before.",
       r.rising);
  List(os, "history-quiet", "Gone quiet",
       "No hit in the 7 days up to " + now + ", and at least " + floor + " in the 7 days before: likely fixed.",
       r.quiet);
  if (r.dropped > 0) {
    os << "<p class=\"tw-window\">" << r.dropped << " pairs not seen for " << r.keepDays
       << " days were dropped from this history (the tables keep their hits).</p>\n";
  }
}
