#ifndef TARNWELL_APP_OUTPUT_CHANGESUMMARY_H_
#define TARNWELL_APP_OUTPUT_CHANGESUMMARY_H_

#include <string>
#include <vector>

#include "app/output/ReportPage.h"

// What changed, for a daily job: the history's lists (HistoryReport) as a
// short plain text that cron mails as it is (--summary), and the alerts
// that make a run end with an exit status of its own (--alert).

// At most kSummaryLines lines (kFollowSummaryLines in a follow's run,
// which lists the failures new since the follow began after the new
// ones): each list's count by class and its first kSummaryRows URLs, each
// URL as every message shows log text (Excerpt).
const int kSummaryRows = 7;
const int kSummaryLines = 31;
const int kFollowSummaryLines = 40;
// `merged`: the history is a merge of servers' states (--merge), whose new
// failures are those of the last day of all their logs.
std::string ChangeSummary(const HistoryReport& report, bool merged = false);

// The alerts' names: new, new-4xx, new-5xx, rising, rising-4xx,
// rising-5xx. Whether `name` is one of them.
bool IsAlertName(const std::string& name);
// The alerts of `names` that `report` matches: a list that has a pair of
// the class they name.
std::vector<std::string> MatchedAlerts(const std::vector<std::string>& names, const HistoryReport& report);

#endif  // TARNWELL_APP_OUTPUT_CHANGESUMMARY_H_
