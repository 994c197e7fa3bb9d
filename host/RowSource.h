#ifndef TARNWELL_HOST_ROWSOURCE_H_
#define TARNWELL_HOST_ROWSOURCE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/Export.h"

// A row of a plug-in's report table as data: what the row's cells show,
// before any of it is made HTML. The host's outputs for programs (JSON,
// CSV), the rows' colours on the page and a table's figures read these,
// never the cells, so that a cell's wording is the plug-in's alone.
struct ReportRow {
  // Where a row's referrer came from, in a table of referrers.
  enum class Referrer {
    kNoColumn,   // the table has no referrer column
    kSameSite,   // a page of the site itself
    kElsewhere,  // a page of another site
    kNone,       // the request had no referrer
    kRest,       // the row sums up the URL's referrers past those shown
  };

  std::string status;  // the status's digits ("404"); empty for a key that has none
  std::string url;     // the URL's bytes as the plug-in counted them
  std::uint64_t hits = 0;
  Referrer referrerKind = Referrer::kNoColumn;
  std::string referrer;  // the referrer's bytes, for kSameSite and kElsewhere
  // Whether the row goes on with the status and URL of the row before it
  // (a URL's second referrer and those after it), which its cells then
  // leave out.
  bool continued = false;
};

// What a table counts, in figures: its keys (distinct rows of its tally)
// and their hits, of all runs together.
struct ReportTotals {
  std::uint64_t rows = 0;
  std::uint64_t hits = 0;
  // Keys whose count is below 0, which `hits` leaves out: no run counts
  // down, so only a damaged state holds one.
  std::uint64_t negativeRows = 0;
};

// The row data of a page plug-in: an interface that a plug-in may offer
// beside Plugin's (the host finds it with dynamic_cast). A plug-in without
// it still has its page table; the host then has no rows or figures of it.
//
// Both calls read the instance's tally and leave it as it is; like the
// plug-in's other operations, they are called from one thread at a time.
class TARNWELL_API RowSource {
 public:
  RowSource() = default;
  RowSource(const RowSource&) = delete;
  RowSource& operator=(const RowSource&) = delete;
  virtual ~RowSource();

  // Appends the table's rows to `rows`, in the order OutputHTML writes
  // them, each as its cells show it, whatever "Top" says: at most `most`
  // of them, the first ones.
  virtual void ListRows(std::vector<ReportRow>& rows, std::size_t most) = 0;
  // The table's keys and hits.
  virtual ReportTotals Totals() = 0;
};

#endif  // TARNWELL_HOST_ROWSOURCE_H_
