#ifndef TARNWELL_APP_OUTPUT_REPORTPAGE_H_
#define TARNWELL_APP_OUTPUT_REPORTPAGE_H_

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/input/InputSummary.h"
#include "app/state/RunTotals.h"
#include "app/state/TableFigures.h"
#include "host/HistorySource.h"

class TableReports;

// The history of the failures as its plug-in gives it: the lists of what
// changed and, for the outputs for programs, every pair it keeps (sorted
// by status, then URL).
struct HistoryData {
  HistoryReport report;
  std::vector<HistoryRow> keys;
};

// What a page of merged states says of them: which servers' counts it
// adds up, up to when each counted, what was left out or not found in
// every state, and, with --by-server, the servers each failing URL fails
// on.
struct MergeContent {
  struct Server {
    std::string name;
    std::string state;           // the state file its counts were taken from
    std::int64_t writtenAt = 0;  // when its state was written; 0: not known (an older format)
    bool hasLast = false;
    std::int64_t last = 0;  // its latest record
    bool stale = false;     // written more than a day before the newest state
  };
  struct FailingUrl {
    std::string status, url;
    std::uint64_t hits = 0;
    std::vector<std::pair<std::string, std::uint64_t>> servers;  // each server's hits, most first
  };
  bool merged = false;
  std::vector<Server> servers;
  std::vector<std::string> notes;  // a table some states lack, a state taken once, a state refused
  // A host whose table may lack hits, which a state merged counted among
  // the other hosts': what the page says under its table.
  std::map<std::string, std::string> hostNotes;
  bool byServer = false;
  std::vector<FailingUrl> failing;  // of the table of all requests, most hits first
};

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
  // The history's lists; null without one (none is kept without a state).
  std::shared_ptr<const HistoryData> history;
  std::string lastLine;  // what the page ends with, after its markup
  MergeContent merge;    // for a page of merged states
  // A follow's page: written again every this many seconds, and reloaded
  // by the browser as often; 0: a page that stays as it is.
  int liveSeconds = 0;
  std::string liveSince;  // when the follow began; empty: not told
};

// The part of the page that tells of merged states (nothing for a run's
// page).
void WriteMergeSection(std::ostream& os, const MergeContent& merge);
// `tables` with what `merge` says of a table after since when it counts.
std::vector<TableFigures> WithMergeNotes(const MergeContent& merge, std::vector<TableFigures> tables);

// Each table's part comes from `tables`, in the order `content.order`.
void WriteReportPage(std::ostream& os, const PageContent& content, TableReports& tables);

// Whether `url` can be the page's base: http or https, a host of letters,
// digits, dots and hyphens, an optional port and at most a "/" (nothing
// that could end the attribute or the security policy it goes into). The
// links are paths from the site's root, so a base with a path would lose
// it in every link.
bool IsSiteUrl(const std::string& url);

#endif  // TARNWELL_APP_OUTPUT_REPORTPAGE_H_
