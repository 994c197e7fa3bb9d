// The history's three lists, as data: what the page, the JSON and the
// alerts all read.

#include <algorithm>
#include <tuple>

#include "plugin/history/History.h"

namespace {

// A pair in a list, with what the list sorts it by (most first).
struct Candidate {
  std::uint64_t weight;
  const std::string* key;
  const KeyHistory* history;
};

void Sort(std::vector<Candidate>& list) {
  std::sort(list.begin(), list.end(), [](const Candidate& a, const Candidate& b) {
    // Swapping a and b for the weights alone sorts them downwards and the keys upwards. Keys are
    // unique, so ties don't depend on the map's order: 404 /b and 404 /a, both of weight 9, come
    // out /a first.
    return std::tie(b.weight, *a.key) < std::tie(a.weight, *b.key);
  });
}

}  // namespace

HistoryRow History::RowOf(const std::string& key, const KeyHistory& h, bool allDays) const {
  HistoryRow row;
  const std::size_t tab = key.find('\t');
  row.status = key.substr(0, tab);
  row.url = tab == std::string::npos ? std::string() : key.substr(tab + 1);
  row.firstDay = h.first;
  row.lastDay = h.last;
  row.hits = h.hits;
  const std::int64_t now = now_;
  // With now at 100 the weeks are days 94 to 100 and 87 to 93, so they never overlap.
  row.lastWeek = h.Between(static_cast<std::int32_t>(now - 6), static_cast<std::int32_t>(now));
  row.weekBefore = h.Between(static_cast<std::int32_t>(now - 13), static_cast<std::int32_t>(now - 7));
  if (allDays) {
    // This window ends at the pair's own last day and skips days without hits; the other ends at
    // now and keeps them, so each sparkline has kSparkDays bars.
    for (std::int64_t d = static_cast<std::int64_t>(h.last) - KeyHistory::kDays + 1; d <= h.last; ++d) {
      const std::uint32_t n = h.On(static_cast<std::int32_t>(d));
      if (n > 0) row.days.emplace_back(d, n);
    }
  } else {
    for (std::int64_t d = now - kSparkDays + 1; d <= now; ++d)
      row.days.emplace_back(d, h.On(static_cast<std::int32_t>(d)));
  }
  return row;
}

HistoryReport History::Report(std::size_t most) {
  Trim();
  // Trim has to run before this test, since it may drop pairs; the cached report serves only the
  // same most, which bounds its rows.
  if (reported_ && reportedMost_ == most) return report_;
  HistoryReport& report = report_;
  report = HistoryReport();
  reported_ = true;
  reportedMost_ = most;
  report.hasNow = hasNow_;
  report.now = now_;
  // A merge counts no record of its own: nothing is new since a run of it.
  const bool sinceEarlierRun = earlierNow_ && !merged_;
  report.sinceEarlierRun = sinceEarlierRun;
  // A merge's history was the servers' own: it began in their runs.
  const bool begins = begins_ && !merged_;
  report.beginsOverEarlierRuns = begins;
  report.floor = kFloor;
  report.keys = keys_.size();
  report.dropped = dropped_;
  report.keepDays = keepDays_;
  report.dayWindow = KeyHistory::kDays;
  report.followFromRun = followFrom_;
  if (!hasNow_) return report;
  const auto now = static_cast<std::int32_t>(now_);
  std::vector<Candidate> fresh, rising, quiet, inFollow;
  for (const auto& [key, h] : keys_) {
    const std::uint64_t lastWeek = h.Between(now - 6, now), before = h.Between(now - 13, now - 7);
    // After an earlier run, new means first met in this one; without one, or in a merge, it means
    // first seen on the last day.
    if (!begins && (sinceEarlierRun ? h.fresh : h.first == now)) fresh.push_back({h.hits, &key, &h});
    // A week of 5 hits needs 10 after it to rise; after an empty week kFloor alone decides.
    if (lastWeek >= kFloor && lastWeek >= 2 * before) rising.push_back({lastWeek, &key, &h});
    if (lastWeek == 0 && before >= kFloor) quiet.push_back({before, &key, &h});
    if (followFrom_ > 0 && h.firstRun >= followFrom_) inFollow.push_back({h.hits, &key, &h});
  }
  const std::pair<std::vector<Candidate>*, HistoryList*> lists[] = {
      {&fresh, &report.fresh}, {&rising, &report.rising}, {&quiet, &report.quiet}, {&inFollow, &report.freshInFollow}};
  for (const auto& [candidates, list] : lists) {
    Sort(*candidates);
    // Every candidate is counted, but only the first most get a row: 53 candidates with most at 50
    // leave 50 rows and more at 3.
    for (const Candidate& c : *candidates) {
      ((*c.key)[0] == '4' ? list->of4xx : list->of5xx) += 1;
      if (list->rows.size() < most) {
        list->rows.push_back(RowOf(*c.key, *c.history, false));
      } else {
        ++list->more;
      }
    }
  }
  return report;
}

// Appends to what rows already holds, in the map's unspecified order and without a limit.
void History::ListKeys(std::vector<HistoryRow>& rows) {
  Trim();
  rows.reserve(rows.size() + keys_.size());
  for (const auto& [key, h] : keys_) rows.push_back(RowOf(key, h, true));
}
