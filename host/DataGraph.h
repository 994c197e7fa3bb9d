#ifndef TARNWELL_HOST_DATAGRAPH_H_
#define TARNWELL_HOST_DATAGRAPH_H_

#include <ostream>
#include <string>
#include <vector>

#include "containers/LinkedList.h"
#include "host/Export.h"
#include "host/Plugin.h"
#include "host/RowSource.h"
#include "host/String.h"

// The host's report-table writer. Its user fills `labels` and `columns` and
// calls WriteHTML, which writes one HTML table. The texts of the lists are
// complete HTML for their cells and are written unchanged; the graph's own
// texts (caption, footnote) are the host's and are escaped.
//
// Ownership: the graph owns neither the lists that `columns` points to nor
// `labels`; its destruction releases its own texts and the nodes of
// `columns` only. A `labels` list that LoadParams sets is allocated with new
// and belongs to the graph's user, who deletes it.
class TARNWELL_API DataGraph {
 public:
  // The rows of the table being written, as data (RowSource), which the
  // host sets on its thread around a plug-in's OutputHTML: row r of
  // WriteHTML there gets the class of rowData[r]'s status. Not owned; null
  // (rows without a class) for a plug-in that gives no row data.
  static thread_local const std::vector<ReportRow>* rowData;

  DataGraph();
  DataGraph(const DataGraph&) = delete;
  DataGraph& operator=(const DataGraph&) = delete;
  ~DataGraph() = default;

  // Reads the instance's settings: "Caption", "Id", "Class", "Note",
  // "Empty" (the text of an empty table), "Top" (the most rows written) and
  // "Labels" (a label text, which sets `labels`).
  void LoadParams(ParamTable& params);

  // Writes the table. The first text of each column is its heading, the
  // rest its rows; the label list's first text heads the leading column,
  // which numbers the rows. graphKind 1 draws, beside each number of the
  // last column, a bar proportional to it. A row whose data (rowData) has
  // a status of 200 to 599, and that shows it (is not `continued`), gets
  // the class of that status: tw-c2 to tw-c5, on the row.
  void WriteHTML(std::ostream& os);

  // 0 for a plain table, 1 for bars beside the last column.
  int graphKind;
  LinkedList<LinkedList<String>*> columns;
  LinkedList<String>* labels;
  String caption;
  String tableId;
  String tableClass;
  String footnote;
  String emptyText;
  String style;
  // The most rows written; negative for all. The rest are summed up in one
  // closing line.
  int topRows;
};

#endif  // TARNWELL_HOST_DATAGRAPH_H_
