#ifndef TARNWELL_APP_OUTPUT_METRICS_H_
#define TARNWELL_APP_OUTPUT_METRICS_H_

#include <memory>
#include <string>
#include <vector>

#include "app/output/ReportPage.h"
#include "app/state/RunTotals.h"
#include "app/state/TableFigures.h"

// What a run tells a monitoring system, in the Prometheus text exposition
// format (version 0.0.4), as a node_exporter textfile collector reads it:
// the last run's failures (4xx, 5xx), its responses above 200 (failures,
// redirects and the 2xx other than 200) together, by class and by status
// (0 for a class of HTTP's or a status that only earlier runs had), lines,
// requests (those of --since/--until, and apart those outside), skipped
// lines, the inputs left unread as of another format, those that could
// not be opened and those found changed before where they were read to,
// duration and end; the same hits, requests and lines of all runs; and
// each table's rows and hits. An alert on failures reads the failures'
// own series, which redirects never raise. One series per class, status
// and table, never one per URL; the history's new, rising and gone-quiet
// failing URLs are counted by class, and in a follow's run those new
// since the follow began.
struct RunMetrics {
  RunTotals run;
  RunTotals all;
  bool accumulated = false;  // a state: the all-runs series are there
  std::vector<TableFigures> tables;
  std::size_t refusedInputs = 0;  // inputs left unread as of another format
  std::size_t changedInputs = 0;  // inputs found changed or cut back before where they were read to
  std::size_t missingInputs = 0;  // inputs that could not be opened: not there, or not readable
  double seconds = 0;             // how long the run took
  double endedAt = 0;             // seconds since 1970
  // The history's lists (new, rising, gone quiet), counted by class; null
  // without a history, which then has no series.
  std::shared_ptr<const HistoryData> history;

  std::string Text() const;
};

#endif  // TARNWELL_APP_OUTPUT_METRICS_H_
