#ifndef TARNWELL_APP_STATE_TABLEFIGURES_H_
#define TARNWELL_APP_STATE_TABLEFIGURES_H_

#include <cstdint>
#include <string>

#include "app/state/TableStarts.h"

// One table of the report in figures: its caption, its rows (distinct
// status and URL) and its hits, of all runs together. The instances give
// them, the page and the metrics show them, and the page record keeps them
// for a run that does not make the page again.
struct TableFigures {
  std::string caption;
  std::string anchor;  // the table's id on the page; not kept in the page record
  std::string since;   // since when it counts, in words; empty without a state
  // False for a table counted and kept but left off the page (the table of
  // all requests under --no-all-table): neither the page record nor the
  // metrics have it.
  bool onPage = true;
  // False where the table's plug-in gives no figures (it offers no
  // RowSource): its rows and hits are then unknown, and 0.
  bool known = false;
  std::uint64_t rows = 0;
  std::uint64_t hits = 0;
  // What defines the table, for the report for programs (not kept in the
  // page record): its filter's text, which ends its full name ("[status
  // 400-599]"; empty for none), and whether it is the referrer plug-in's
  // or the table of this run's failures.
  std::string filter;
  bool referrers = false;
  bool thisRun = false;
  // The history of the failures (what changed): not a table of rows; the
  // page opens with it, and the outputs for programs have it apart.
  bool history = false;
  // When it began to count, where a state keeps that: `hasStart` is false
  // without a state, and for the table of this run.
  bool hasStart = false;
  TableStart start;
};

#endif  // TARNWELL_APP_STATE_TABLEFIGURES_H_
