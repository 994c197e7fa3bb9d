/*
 * Turns one HistoryReport into plain text and into the alert names it satisfies. ChangeSummary
 * writes a heading line, then hands each list to ListText with words for the time span it covers.
 * IsAlertName and MatchedAlerts both read names through ListOf, so a name the first accepts is one
 * the second can look up.
 */
#include "app/output/ChangeSummary.h"

#include "app/common/Wording.h"
#include "app/output/DayChart.h"

namespace {

const std::size_t kLongestUrl = 160;

void ListText(std::string& text, const char* heading, const std::string& window, const HistoryList& list) {
  text += std::string(heading) + ": " + std::to_string(list.Total()) + " (" + std::to_string(list.of4xx) + " 4xx, " +
          std::to_string(list.of5xx) + " 5xx), " + window + "\n";
  std::size_t shown = 0;
  for (const HistoryRow& row : list.rows) {
    if (shown == static_cast<std::size_t>(kSummaryRows)) break;
    ++shown;
    text += "  " + row.status + " " + Excerpt(row.url, kLongestUrl) + ": " + Counted(row.hits, "hit") + ", " +
            std::to_string(row.lastWeek) + " in 7 days, first seen " + DateOf(row.firstDay) + ", last seen " +
            DateOf(row.lastDay) + "\n";
  }
  // The rest is counted from the list's total, not from its rows, so it also covers pairs that
  // have no row here: a total of 12 with 7 shown gives "and 5 more".
  if (list.Total() > shown) text += "  and " + std::to_string(list.Total() - shown) + " more\n";
}

// The list an alert reads, and the class it names (0 for both).
const HistoryList* ListOf(const std::string& name, const HistoryReport& r, int& cls) {
  const std::size_t dash = name.find('-');
  const std::string list = name.substr(0, dash);
  const std::string of = dash == std::string::npos ? "" : name.substr(dash + 1);
  if (of != "" && of != "4xx" && of != "5xx") return nullptr;
  // The class is the first digit after the dash: "rising-4xx" gives "rising" and "4xx", and '4' -
  // '0' is 4.
  cls = of.empty() ? 0 : of[0] - '0';
  if (list == "new") return &r.fresh;
  if (list == "rising") return &r.rising;
  return nullptr;
}

}  // namespace

std::string ChangeSummary(const HistoryReport& r, bool merged) {
  if (!r.hasNow) return "tarnwell: no record with a time counted yet: nothing to compare\n";
  const std::string now = DateOf(r.now);
  std::string text = "tarnwell: what changed up to " + now + ", the day of the last record of all " +
                     (merged ? "the servers' runs" : "runs") + "\n";
  // The order of the tests matters: a history that begins with this run is told as such even when
  // sinceEarlierRun is set too.
  ListText(text, "New failures",
           r.beginsOverEarlierRuns ? "the history begins with this run: new failures are told from the next run"
           : r.sinceEarlierRun     ? "first seen since the last record of the run before"
                                   : "first seen on " + now + (merged ? ", the last day of the servers' logs" : ""),
           r.fresh);
  if (r.followFromRun > 0) {
    ListText(
        text, "New since the follow began",
        "first seen by run " + std::to_string(r.followFromRun) + " of the state, the follow's first, or a later one",
        r.freshInFollow);
  }
  ListText(text, "Rising",
           "at least " + std::to_string(r.floor) + " hits in the last 7 days and twice those of the 7 before",
           r.rising);
  ListText(text, "Gone quiet", "no hit in the last 7 days, at least " + std::to_string(r.floor) + " in the 7 before",
           r.quiet);
  return text;
}

bool IsAlertName(const std::string& name) {
  int cls = 0;
  // An empty report is enough, since the name alone decides between null and a list; the temporary
  // lives until the comparison is done.
  return ListOf(name, HistoryReport(), cls) != nullptr;
}

std::vector<std::string> MatchedAlerts(const std::vector<std::string>& names, const HistoryReport& r) {
  std::vector<std::string> matched;
  for (const std::string& name : names) {
    int cls = 0;
    const HistoryList* list = ListOf(name, r, cls);
    // A name that ListOf does not know is passed over, which also keeps the null pointer from the
    // reads below.
    if (list == nullptr) continue;
    const std::uint64_t n = cls == 4 ? list->of4xx : cls == 5 ? list->of5xx : list->Total();
    if (n > 0) matched.push_back(name);
  }
  return matched;
}
