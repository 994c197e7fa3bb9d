#ifndef TARNWELL_APP_STATE_TABLEFIGURES_H_
#define TARNWELL_APP_STATE_TABLEFIGURES_H_

#include <cstdint>
#include <string>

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
};

#endif  // TARNWELL_APP_STATE_TABLEFIGURES_H_
