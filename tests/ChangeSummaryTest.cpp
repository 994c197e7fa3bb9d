// The summary of what changed (--summary), as cron mails it: the lists in
// the page's order, each with its count and first URLs, within a bound of
// lines whatever the lists hold.

#include "app/output/ChangeSummary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// A list of `rows` pairs of `status`, with `more` past them.
HistoryList ListOf(const std::string& status, int rows, std::uint64_t more) {
  HistoryList list;
  for (int i = 0; i < rows; ++i) {
    HistoryRow row;
    row.status = status;
    row.url = "/" + status + "/" + std::to_string(i);
    row.hits = 10;
    list.rows.push_back(row);
  }
  list.more = more;
  (status[0] == '4' ? list.of4xx : list.of5xx) = list.Total();
  return list;
}

// The headings of a summary's lists, in its order.
std::vector<std::string> Headings(const std::string& summary) {
  std::vector<std::string> headings;
  for (std::size_t at = summary.find('\n'); at != std::string::npos && at + 1 < summary.size();
       at = summary.find('\n', at + 1)) {
    if (summary[at + 1] != ' ') headings.push_back(summary.substr(at + 1, summary.find(':', at) - at - 1));
  }
  return headings;
}

TEST(ChangeSummaryTest, AFollowsRunListsTheFailuresNewSinceItBeganAfterTheNewOnes) {
  HistoryReport report;
  report.hasNow = true;
  report.sinceEarlierRun = true;
  report.fresh = ListOf("404", 1, 0);
  report.rising = ListOf("500", 2, 0);
  report.freshInFollow = ListOf("404", 3, 0);
  const std::vector<std::string> batch = {"New failures", "Rising", "Gone quiet"};
  EXPECT_EQ(batch, Headings(ChangeSummary(report)));
  report.followFromRun = 12;
  const std::string follow = ChangeSummary(report);
  EXPECT_EQ((std::vector<std::string>{"New failures", "New since the follow began", "Rising", "Gone quiet"}),
            Headings(follow))
      << follow;
  EXPECT_NE(std::string::npos, follow.find("New since the follow began: 3 (3 4xx, 0 5xx), first seen by run 12"))
      << follow;
  EXPECT_NE(std::string::npos, follow.find("\n  404 /404/2: 10 hits")) << follow;
}

TEST(ChangeSummaryTest, FullListsStayWithinTheBoundOfLines) {
  HistoryReport report;
  report.hasNow = true;
  report.fresh = ListOf("404", 50, 900);
  report.rising = ListOf("500", 50, 900);
  report.quiet = ListOf("404", 50, 900);
  report.freshInFollow = ListOf("503", 50, 900);
  for (const std::uint64_t followFrom : {0, 7}) {
    report.followFromRun = followFrom;
    const std::string summary = ChangeSummary(report);
    const int lines = static_cast<int>(std::count(summary.begin(), summary.end(), '\n'));
    EXPECT_LE(lines, followFrom > 0 ? kFollowSummaryLines : kSummaryLines) << summary;
    EXPECT_EQ(followFrom > 0 ? 4 : 3, static_cast<int>(Headings(summary).size())) << summary;
    EXPECT_NE(std::string::npos, summary.find("  and 943 more\n")) << summary;
  }
}

}  // namespace
