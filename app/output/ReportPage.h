#ifndef TARNWELL_APP_OUTPUT_REPORTPAGE_H_
#define TARNWELL_APP_OUTPUT_REPORTPAGE_H_

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "app/input/InputSummary.h"
#include "app/state/RunTotals.h"
#include "app/state/TableFigures.h"

class TableReports;

// The report page: one complete HTML5 page in UTF-8, with its own style
// sheet, no script and nothing loaded from elsewhere (a content security
// policy forbids both), holding a summary and each instance's table.
struct PageContent {
  std::string title;
  std::string site;       // the base of every link (checked by IsSiteUrl); empty for none
  std::string generated;  // when the page was made
  // The same, in seconds since 1970 (UTC).
  std::int64_t generatedAt = 0;
  RunTotals run;
  RunTotals all;  // every run on the state, this one included
  bool accumulated = false;
  bool chartAll = false;  // the chart by day shows 3xx and 2xx beside the failures
  std::vector<InputSummary> inputs;
  std::vector<TableFigures> tables;  // each table's rows and hits
  std::vector<std::size_t> order;    // of `tables`, as the page shows them
  std::string lastLine;              // what the page ends with, after its markup
  // A follow's page: written again every this many seconds, and reloaded
  // by the browser as often; 0: a page that stays as it is.
  int liveSeconds = 0;
};

// Each table's part comes from `tables`, in the order `content.order`.
void WriteReportPage(std::ostream& os, const PageContent& content, TableReports& tables);

// Whether `url` can be the page's base: http or https, a host of letters,
// digits, dots and hyphens, an optional port and at most a "/" (nothing
// that could end the attribute or the security policy it goes into). The
// links are paths from the site's root, so a base with a path would lose
// it in every link.
bool IsSiteUrl(const std::string& url);

#endif  // TARNWELL_APP_OUTPUT_REPORTPAGE_H_
