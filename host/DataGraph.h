#ifndef TARNWELL_HOST_DATAGRAPH_H_
#define TARNWELL_HOST_DATAGRAPH_H_

#include <ostream>
#include <string>
#include <vector>

#include "containers/LinkedList.h"
#include "host/Export.h"
#include "host/Plugin.h"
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
  // Where the host takes a table's cells instead of its HTML, for the
  // report's JSON and CSV: while `capture` is set on a thread, WriteHTML
  // there appends every row's cells (their texts as the graph would write
  // them, every row whatever topRows says) and writes nothing.
  struct Capture {
    std::vector<std::vector<std::string>> rows;
  };
  static thread_local Capture* capture;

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
  // last column, a bar proportional to it. A row whose first cell starts
  // with a status ("404 ...") gets the class of that status: tw-c2 to
  // tw-c5, on the row.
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

 private:
  void CaptureRows(std::size_t rows);
};

#endif  // TARNWELL_HOST_DATAGRAPH_H_
