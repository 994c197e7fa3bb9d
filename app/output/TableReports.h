#ifndef TARNWELL_APP_OUTPUT_TABLEREPORTS_H_
#define TARNWELL_APP_OUTPUT_TABLEREPORTS_H_

#include <cstddef>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

#include "app/output/ReportPage.h"
#include "app/state/TableFigures.h"
#include "app/tally/InstanceSet.h"
#include "host/RowSource.h"

// One table's rows as its plug-in gives them (RowSource), in its order;
// `given` false, with no rows, for a plug-in that gives no row data (its
// table is on the page only).
struct TableRows {
  bool given = false;
  std::vector<ReportRow> rows;
};

// The report made of a run's tables: each table's figures and rows, read
// from its plug-in as data, the order of the page, and each table's part
// of the page, which its plug-in writes. The rows a call lists are kept
// for the next ones (the JSON, the CSV and the page's colours read the
// same rows).
//
// Holds `instances`, which it does not own and restores when it first
// reads them. REQUIRES: they outlive every call but TakeRows' result.
class TableReports {
 public:
  explicit TableReports(InstanceSet& instances) : instances_(instances) {}

  // Each table's caption with its rows and hits (all runs together), in
  // the order of the instances; `known` false for a plug-in that gives no
  // figures.
  std::vector<TableFigures> Figures();

  // The order the tables are written on the page, as indexes of `figures`
  // (those of Figures): the failures' table, the others as made, then the hosts' tables, the
  // host with the most hits first; a table off the page is not among them.
  std::vector<std::size_t> PageOrder(const std::vector<TableFigures>& figures) const;

  // Every row of every table, in the order of the instances.
  const std::vector<TableRows>& AllRows();
  // The rows listed so far, which the caller takes over (the instances may
  // go after).
  std::vector<TableRows> TakeRows() {
    listed_.clear();
    return std::exchange(rows_, {});
  }

  // The history's lists, and with `keys` every pair it keeps; null for a
  // run without the history. Rows of each list: at most kHistoryRows.
  static const std::size_t kHistoryRows = 50;
  std::shared_ptr<const HistoryData> History(bool keys);

  // Each table's report: its heading, then its table, rows in the colours
  // of their statuses; in PageOrder, with since when each counts.
  void WriteReports(std::ostream& os, const std::vector<TableFigures>& figures);

 private:
  // Table `i`'s first `most` rows (or more, kept from before).
  const TableRows& Rows(std::size_t i, std::size_t most);

  InstanceSet& instances_;
  std::vector<TableRows> rows_;                       // by instance, as far as listed
  std::vector<std::pair<bool, std::size_t>> listed_;  // whether, and how many rows, each was asked for
};

#endif  // TARNWELL_APP_OUTPUT_TABLEREPORTS_H_
